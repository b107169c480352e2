/*
 * Draws a laid-out revision graph as one QGraphicsItem per node, placed on a grid of lanes
 * kLaneWidth wide and rows kRowHeight high. Each item stores only its index, the offset to its
 * parent's position and its measured labels; at paint time it reads its node, the two diff marks
 * and the current node from the view. Marking or outlining nodes therefore only stores the indices
 * and calls update on the items concerned. Labels are elided once, with the view's font, when the
 * items are built. A left press on an item emits NodeClicked with that item's index.
 */
#include "ui/results/LogGraphView.h"

#include <QFontMetricsF>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "documents/LogBozo.h"
#include "ui/QtText.h"

namespace {

// Grid step: a node's centre is at x = 14 + 6 + lane × 140 and y = 14 + 14 + row × 28, so lane 2,
// row 3 sits at (300, 112).
constexpr qreal kLaneWidth = 140;
constexpr qreal kRowHeight = 28;
constexpr qreal kMargin = 14;
constexpr qreal kRadius = 6;

const QColor kFromColour(0x30, 0x60, 0xD0); // as the log view marks the lines
const QColor kToColour(0xE0, 0x80, 0x20);
const QColor kNodeColour(0xDD, 0xE8, 0xF8);
const QColor kEdgeColour(0x70, 0x78, 0x88);
const QColor kTagColour(0x20, 0x70, 0x30);
const QColor kBranchColour(0x90, 0x30, 0x30);

// Names are converted one by one and joined with ", ".
QString Joined(std::vector<std::string> const& names)
{
    QString out;
    for (std::string const& n : names) {
        if (!out.isEmpty())
            out += QStringLiteral(", ");
        out += FromMac(n);
    }
    return out;
}

} // namespace

class CLogGraphItem : public QGraphicsItem {
public:
    CLogGraphItem(CLogGraphView const& view, int index, QPointF parentOffset, QFontMetricsF const& metrics)
        : mView(view), mIndex(index), mParent(parentOffset)
    {
        SLogGraphNode const& node = Node();
        mRevision = FromMac(node.revision);
        // Text room in a lane is 140 − 12 − 12 = 116; the revision takes its width plus 8, and the
        // tags get the rest but never less than 12 (a revision 40 wide leaves 68 for the tags).
        const qreal room = kLaneWidth - kRadius * 2 - 12;
        const qreal revisionWidth = metrics.horizontalAdvance(mRevision) + 8;
        if (!node.tags.empty())
            mTags = metrics.elidedText(Joined(node.tags), Qt::ElideRight, std::max<qreal>(room - revisionWidth, 12));
        // The tags start right after the revision, which is drawn from kRadius + 6.
        mTagsX = kRadius + 6 + revisionWidth;
        if (!node.branchTags.empty())
            mBranch = metrics.elidedText(Joined(node.branchTags), Qt::ElideRight, room);
        mAscent = metrics.ascent();

        // The bounds must cover everything paint draws (the row band, the line up to the parent, a
        // branch label one row up), or the scene would skip or clip those parts when repainting.
        mBounds = QRectF(-kRadius - 4, -kRowHeight / 2, kLaneWidth, kRowHeight);
        // The rectangle spans from the parent offset to the node's centre, widened by 2 on each
        // side for the pen.
        if (node.parent >= 0)
            mBounds |= QRectF(QPointF(std::min<qreal>(mParent.x(), 0) - 2, mParent.y() - 2),
                              QPointF(std::max<qreal>(mParent.x(), 0) + 2, 0));
        // The branch label is drawn one row up, so the bounds reach from y −42 to −14 as well.
        if (!mBranch.isEmpty())
            mBounds |= QRectF(-kRadius - 2, -kRowHeight * 1.5, kLaneWidth, kRowHeight);
        // The shape covers only the node's own row band, so presses on its edge or its branch
        // label do not count as hits on this node.
        mShape.addRect(QRectF(-kRadius - 3, -kRowHeight / 2 + 2, kLaneWidth - 12, kRowHeight - 4));
    }

    QRectF boundingRect() const override { return mBounds; }
    QPainterPath shape() const override { return mShape; }
    int Index() const { return mIndex; }

    void paint(QPainter* p, QStyleOptionGraphicsItem const*, QWidget*) override
    {
        SLogGraphNode const& node = Node();
        p->setRenderHint(QPainter::Antialiasing);
        if (node.parent >= 0) {
            p->setPen(QPen(kEdgeColour, 1.5));
            p->setBrush(Qt::NoBrush);
            QPainterPath edge;
            if (node.branchStart) {
                // Down out of the parent, across between the rows (where no
                // node or label is), and down this lane.
                const qreal across = mParent.y() + kRowHeight / 2;
                const qreal corner = 6;
                edge.moveTo(mParent.x(), mParent.y() + kRadius);
                edge.lineTo(mParent.x(), across - corner);
                edge.quadTo(mParent.x(), across, mParent.x() + corner, across);
                edge.lineTo(-corner, across);
                edge.quadTo(0, across, 0, across + corner);
                edge.lineTo(0, -kRadius);
            } else {
                edge.moveTo(mParent.x(), mParent.y() + kRadius);
                edge.lineTo(0, -kRadius);
            }
            p->drawPath(edge);
        }

        // The marks are read from the view on every paint, so updating an item is enough to show a
        // change.
        const bool from = mView.DiffNode(0) == mIndex, to = mView.DiffNode(1) == mIndex;
        const QRectF dot(-kRadius, -kRadius, kRadius * 2, kRadius * 2);
        if (mView.CurrentNode() == mIndex) {
            p->setPen(QPen(Qt::black, 1.5));
            p->setBrush(Qt::NoBrush);
            p->drawEllipse(dot.adjusted(-3, -3, 3, 3));
        }
        // A diff-from mark wins over diff-to, and either one wins over the grey of a dead
        // revision.
        const QColor fill = from ? kFromColour : to ? kToColour : node.dead ? QColor(Qt::lightGray) : kNodeColour;
        // A stub is a dashed square, filled only when a diff field names it.
        if (node.stub) {
            QPen dashed(kEdgeColour, 1.2, Qt::DashLine);
            p->setPen(dashed);
            p->setBrush(from || to ? QBrush(fill) : QBrush(Qt::NoBrush));
            p->drawRoundedRect(dot, 2, 2);
        } else {
            p->setPen(QPen(node.dead ? Qt::gray : QColor(0x30, 0x40, 0x70), 1.2));
            p->setBrush(fill);
            p->drawEllipse(dot);
            if (node.dead) {
                p->drawLine(QPointF(-kRadius * 0.6, -kRadius * 0.6), QPointF(kRadius * 0.6, kRadius * 0.6));
                p->drawLine(QPointF(-kRadius * 0.6, kRadius * 0.6), QPointF(kRadius * 0.6, -kRadius * 0.6));
            }
        }

        // Setting the baseline at half the ascent roughly centres the text on the node's centre
        // line.
        const qreal baseline = mAscent / 2 - 1;
        p->setPen(node.dead || node.stub ? Qt::gray : Qt::black);
        if (node.stub)
            p->drawText(QPointF(kRadius + 6, baseline), QStringLiteral("(%1)").arg(mRevision));
        else
            p->drawText(QPointF(kRadius + 6, baseline), mRevision);
        if (!mTags.isEmpty()) {
            p->setPen(kTagColour);
            p->drawText(QPointF(mTagsX, baseline), mTags);
        }
        if (!mBranch.isEmpty()) {
            p->setPen(kBranchColour);
            // In this lane on the parent's row, which the layout keeps free.
            p->drawText(QPointF(-kRadius, -kRowHeight + mAscent / 2 - 1), mBranch);
        }
    }

private:
    // Each call indexes the view's graph; the scene is a child of the view, so its items do not
    // outlive the graph.
    SLogGraphNode const& Node() const { return mView.Graph().nodes[size_t(mIndex)]; }

    CLogGraphView const& mView;
    int mIndex;
    QPointF mParent;
    QString mRevision, mTags, mBranch;
    qreal mTagsX = 0, mAscent = 0;
    QRectF mBounds;
    QPainterPath mShape;
};

namespace {
QPointF Position(SLogGraphNode const& node)
{
    return {kMargin + kRadius + node.lane * kLaneWidth, kMargin + kRowHeight / 2 + node.row * kRowHeight};
}
} // namespace

// mGraph is declared before mItems, so the layout exists before the body builds the items from it.
CLogGraphView::CLogGraphView(CLogBozo const& doc, QWidget* parent) : QGraphicsView(parent), mGraph(LayoutLogGraph(doc))
{
    setObjectName(QStringLiteral("LogGraph"));
    auto* scene = new QGraphicsScene(this);
    scene->setFont(font());
    const QFontMetricsF metrics(font());
    mItems.reserve(mGraph.nodes.size());
    for (size_t i = 0; i < mGraph.nodes.size(); ++i) {
        SLogGraphNode const& node = mGraph.nodes[i];
        const QPointF at = Position(node);
        const QPointF parentOffset =
            node.parent >= 0 ? Position(mGraph.nodes[size_t(node.parent)]) - at : QPointF();
        auto* item = new CLogGraphItem(*this, int(i), parentOffset, metrics);
        item->setPos(at);
        QString tip = FromMac(node.stub ? "branch " + node.revision : node.revision);
        if (node.line >= 0 && !node.stub)
            if (unsigned char const* t = doc.LineText(static_cast<unsigned long>(node.line)))
                tip = FromMac(std::string(reinterpret_cast<char const*>(t + 1), t[0]));
        if (!node.branchTags.empty())
            tip += QStringLiteral("\nbranch: ") + Joined(node.branchTags);
        if (!node.tags.empty())
            tip += QStringLiteral("\ntags: ") + Joined(node.tags);
        item->setToolTip(tip);
        scene->addItem(item);
        mItems.push_back(item);
    }
    // The grid's size is united with the items' bounds so that labels reaching past the last lane
    // can still be scrolled to.
    scene->setSceneRect(QRectF(0, 0, kMargin * 2 + mGraph.lanes * kLaneWidth, kMargin * 2 + mGraph.rows * kRowHeight) |
                        scene->itemsBoundingRect());
    setScene(scene);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setRenderHint(QPainter::Antialiasing);
    setBackgroundBrush(palette().base());
}

QPointF CLogGraphView::NodeCenter(int node) const
{
    return node >= 0 && size_t(node) < mItems.size() ? mItems[size_t(node)]->pos() : QPointF();
}

void CLogGraphView::Repaint(int node)
{
    if (node >= 0 && size_t(node) < mItems.size())
        mItems[size_t(node)]->update();
}

void CLogGraphView::MarkDiffNodes(int from, int to)
{
    // The old marks are repainted so that they lose their colour; −1 and out-of-range indices are
    // skipped by Repaint.
    const int old[2] = {mDiff[0], mDiff[1]};
    mDiff[0] = from;
    mDiff[1] = to;
    for (int n : {old[0], old[1], from, to})
        Repaint(n);
}

void CLogGraphView::SetCurrentNode(int node)
{
    if (node == mCurrent)
        return;
    // Both the old and the new node are repainted, since each paint reads mCurrent afresh.
    Repaint(mCurrent);
    mCurrent = node;
    Repaint(node);
    // Scrolls with 40-pixel margins so the node is not left at the view's edge.
    if (node >= 0 && size_t(node) < mItems.size())
        ensureVisible(mItems[size_t(node)], 40, 40);
}

void CLogGraphView::mousePressEvent(QMouseEvent* event)
{
    // Only a left press on a node item is taken; any other press, including one on empty space,
    // goes to QGraphicsView.
    if (event->button() == Qt::LeftButton)
        for (QGraphicsItem* item : items(event->position().toPoint()))
            if (auto* node = dynamic_cast<CLogGraphItem*>(item)) {
                emit NodeClicked(node->Index());
                event->accept();
                return;
            }
    QGraphicsView::mousePressEvent(event);
}
