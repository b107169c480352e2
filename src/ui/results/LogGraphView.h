#pragma once
// The revision tree of a log window's file, drawn from its log document: the
// trunk and each branch a lane from the oldest revision down, a branch leaving
// its parent lane below the revision it starts from, the branch's names on
// that revision's row in the branch's lane, each revision's tags beside it, dead revisions crossed out and a
// branch without revisions as a dashed stub. The nodes of the revisions the
// diff fields name carry the fields' colours (diff-from blue, diff-to
// orange); the node of the log's current line is outlined.
//
// One item per node, painting itself, its label and the line to its parent,
// so that the scene's index only paints what is on screen: a log of thousands
// of revisions opens at once. Clicking a node reports it (NodeClicked).

#include <QGraphicsView>
#include <vector>

#include "documents/LogGraph.h"

class CLogBozo;
class CLogGraphItem;

class CLogGraphView : public QGraphicsView {
    Q_OBJECT
public:
    explicit CLogGraphView(CLogBozo const& doc, QWidget* parent = nullptr);

    SLogGraph const& Graph() const { return mGraph; }
    // The scene position of a node's centre.
    QPointF NodeCenter(int node) const;
    // Colours the nodes the two diff fields name (-1: none).
    void MarkDiffNodes(int from, int to);
    int DiffNode(int which) const { return mDiff[which ? 1 : 0]; }
    // Outlines the node and scrolls it into view (-1: none).
    void SetCurrentNode(int node);
    int CurrentNode() const { return mCurrent; }
    // Narrow: the log beside it gets the room first.
    QSize sizeHint() const override { return {260, 240}; }

signals:
    void NodeClicked(int node);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void Repaint(int node);

    SLogGraph mGraph;
    std::vector<CLogGraphItem*> mItems;
    int mDiff[2] = {-1, -1};
    int mCurrent = -1;
};
