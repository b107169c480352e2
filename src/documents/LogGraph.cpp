/*
 * Builds the drawable revision tree of one file from revision and tag records. Numbers are split
 * into components, revisions are grouped into branches, and rows are given parents first, so a
 * branch can start below the node it grows from. Lanes are then given in the order branches start,
 * through a min-tree over each lane's last used row. Last, nodes are indexed by name and by
 * document line. ReadLogGraph takes the records from a log document through ReadLogLine, and Find
 * and NodeOfLine answer only from the maps that LayoutLogGraph fills.
 */
#include "documents/LogGraph.h"

#include "documents/LogBozo.h"
#include "foundation/Log.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <numeric>

namespace {

using Number = std::vector<uint32_t>;

// "1.2.0.4" as its components; false for anything else than digits between dots.
bool Split(std::string_view text, Number& out)
{
    out.clear();
    if (text.empty())
        return false;
    // The value is kept in 64 bits so the digit that pushes it past UINT32_MAX can be caught
    // before narrowing; "4294967296" fails on its last digit.
    uint64_t value = 0;
    bool digits = false;
    for (char c : text) {
        if (c == '.') {
            // An empty component fails, as in "1..2" or a leading dot.
            if (!digits)
                return false;
            out.push_back(uint32_t(value));
            value = 0;
            digits = false;
        } else if (c >= '0' && c <= '9') {
            value = value * 10 + uint64_t(c - '0');
            if (value > UINT32_MAX)
                return false;
            digits = true;
        } else {
            return false;
        }
    }
    // A trailing dot, as in "1.2.", leaves digits false and fails.
    if (!digits)
        return false;
    out.push_back(uint32_t(value));
    return true;
}

// Joins the first count components, and count must not exceed n.size(); Join({1,2,0,4}, 2) gives
// "1.2".
std::string Join(Number const& n, size_t count)
{
    std::string s;
    for (size_t i = 0; i < count; ++i) {
        if (i)
            s += '.';
        s += std::to_string(n[i]);
    }
    return s;
}

// The order of revisions on their branch: on the trunk by both components
// (1.9 before 2.1), elsewhere by the last.
uint64_t OrderKey(Number const& n)
{
    return n.size() == 2 ? (uint64_t(n[0]) << 32) | n[1] : n.back();
}

struct SBranch {
    Number number; // empty for the trunk
    std::vector<std::pair<uint64_t, size_t>> revisions; // order key, index in the input
    std::vector<std::string> names;
    // The document line of the first tag naming the branch, or -1; a stub node takes it as its
    // line.
    long nameLine = -1;
    std::vector<int> nodes; // oldest first
    int parent = -1;
    int startRow = 0;
    int endRow = 0;
    int lane = 0;
};

// The lanes' last used rows in a tree of minima: finds the first lane after a
// given one whose last row lies above a given row.
class CLaneTree {
public:
    // mSize is rounded up to a power of two, with leaves at mSize..2*mSize-1 (5 lanes give mSize 8
    // and 16 entries); unused lanes stay INT_MIN, so they are free for any row.
    explicit CLaneTree(size_t lanes) : mSize(1)
    {
        while (mSize < lanes)
            mSize *= 2;
        mMin.assign(2 * mSize, INT_MIN);
    }
    void Set(size_t lane, int lastRow)
    {
        size_t i = lane + mSize;
        mMin[i] = lastRow;
        // Refreshes each ancestor's minimum up to the root at index 1; halving ends the loop at 0.
        for (i /= 2; i >= 1; i /= 2)
            mMin[i] = std::min(mMin[2 * i], mMin[2 * i + 1]);
    }
    // The first lane >= from whose last row < row (there always is one when
    // the tree has a lane per branch).
    size_t FirstFree(size_t from, int row) const { return Descend(1, 0, mSize, from, row); }

private:
    size_t Descend(size_t node, size_t lo, size_t hi, size_t from, int row) const
    {
        // A subtree is pruned when it lies wholly left of from, or when even its smallest last row
        // is not above row, so it holds no free lane.
        if (hi <= from || mMin[node] >= row)
            return SIZE_MAX;
        if (hi - lo == 1)
            return lo;
        const size_t mid = (lo + hi) / 2;
        const size_t left = Descend(2 * node, lo, mid, from, row);
        // Trying the left half first makes the result the lowest qualifying lane.
        return left != SIZE_MAX ? left : Descend(2 * node + 1, mid, hi, from, row);
    }
    size_t mSize;
    std::vector<int> mMin;
};

} // namespace

int SLogGraph::Find(std::string_view revisionOrTag) const
{
    const auto it = mByName.find(std::string(revisionOrTag));
    return it == mByName.end() ? -1 : it->second;
}

int SLogGraph::NodeOfLine(long line) const
{
    const auto it = mByLine.find(line);
    return it == mByLine.end() ? -1 : it->second;
}

SLogGraph LayoutLogGraph(std::vector<SLogGraphRevision> const& revisions, std::vector<SLogGraphTag> const& tags)
{
    SLogGraph graph;
    // Index 0 is the trunk, keyed by the empty string in branchOf; other branches are keyed by
    // their joined number.
    std::vector<SBranch> branches(1); // the trunk first
    std::unordered_map<std::string, size_t> branchOf{{std::string(), 0}};
    // Finds or appends the branch numbered by the first count components; the returned reference
    // can be moved by a later append, so callers use it at once.
    auto branch = [&](Number const& number, size_t count) -> SBranch& {
        auto [it, added] = branchOf.try_emplace(Join(number, count), branches.size());
        if (added) {
            branches.emplace_back();
            branches.back().number.assign(number.begin(), number.begin() + long(count));
        }
        return branches[it->second];
    };

    Number n;
    for (size_t i = 0; i < revisions.size(); ++i) {
        if (!Split(revisions[i].revision, n) || n.size() % 2 != 0)
            continue;
        SBranch& b = n.size() == 2 ? branches[0] : branch(n, n.size() - 1);
        b.revisions.emplace_back(OrderKey(n), i);
    }
    // Branch tags name branches, possibly ones without revisions.
    for (SLogGraphTag const& tag : tags) {
        if (!Split(tag.revision, n))
            continue;
        SBranch* b = nullptr;
        if (n.size() >= 3 && n.size() % 2 == 1) { // a vendor branch: "1.1.1"
            b = &branch(n, n.size());
        } else if (n.size() >= 4 && n[n.size() - 2] == 0) { // "1.2.0.4" is branch 1.2.4
            // The branch number is made by copying the last component over the 0 and dropping one:
            // {1,2,0,4} becomes {1,2,4,4}, and its first three components give 1.2.4.
            n[n.size() - 2] = n.back();
            b = &branch(n, n.size() - 1);
        }
        if (b) {
            b->names.push_back(tag.name);
            // When several tags name a branch, its line comes from the first of them.
            if (b->nameLine < 0)
                b->nameLine = tag.line;
        }
    }

    // Rows: a branch starts below the revision it grows from, so parents
    // (shorter numbers) go first.
    std::vector<size_t> order(branches.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // The trunk stays first; shorter numbers sort earlier, so 1.2 is placed before 1.2.4 and 1.2.4
    // before 1.2.4.1.2, and equal lengths compare component by component.
    std::sort(order.begin() + 1, order.end(), [&](size_t a, size_t b) {
        Number const &x = branches[a].number, &y = branches[b].number;
        return x.size() != y.size() ? x.size() < y.size() : x < y;
    });
    std::unordered_map<std::string, int> nodeOf; // revision number -> node
    for (size_t bi : order) {
        SBranch& b = branches[bi];
        // Sorting by order key, then input index, lays the nodes out oldest first.
        std::sort(b.revisions.begin(), b.revisions.end());
        if (!b.number.empty()) {
            // The branch point is the branch number without its last component: 1.2.4 grows from
            // 1.2.
            const Number root(b.number.begin(), b.number.end() - 1);
            const auto it = nodeOf.find(Join(root, root.size()));
            if (it != nodeOf.end()) {
                b.parent = it->second;
            } else {
                // The revision it grows from is not in the log (filtered
                // out): the newest older one of the same branch stands in.
                const auto pit = branchOf.find(root.size() == 2 ? std::string() : Join(root, root.size() - 1));
                if (pit != branchOf.end()) {
                    SBranch const& p = branches[pit->second];
                    // lower_bound finds the first revision not older than the branch point, and
                    // the one before it stands in: with 1.5 missing and trunk revisions 1.3 and
                    // 1.7, it lands on 1.7 and 1.3 is the parent.
                    const auto older = std::lower_bound(p.revisions.begin(), p.revisions.end(),
                                                        std::make_pair(OrderKey(root), size_t(0)));
                    const int found = older == p.revisions.begin() || p.nodes.size() != p.revisions.size()
                                          ? -1
                                          : p.nodes[size_t(older - p.revisions.begin()) - 1];
                    b.parent = found;
                    if (found < 0 && !p.nodes.empty())
                        b.startRow = graph.nodes[size_t(p.nodes.front())].row;
                }
            }
            // One row below the parent, so the branch-off shows as a step down.
            if (b.parent >= 0)
                b.startRow = graph.nodes[size_t(b.parent)].row + 1;
        }
        // Each node's row is the start row plus the nodes placed so far; the first links to the
        // branch's parent, later ones to the node before them.
        auto add = [&](SLogGraphNode node) {
            node.row = b.startRow + int(b.nodes.size());
            node.parent = b.nodes.empty() ? b.parent : b.nodes.back();
            node.branchStart = b.nodes.empty() && !b.number.empty();
            b.nodes.push_back(int(graph.nodes.size()));
            graph.nodes.push_back(std::move(node));
        };
        for (auto const& [key, index] : b.revisions) {
            SLogGraphRevision const& r = revisions[index];
            SLogGraphNode node;
            node.revision = r.revision;
            node.choice = r.revision;
            node.dead = r.dead;
            node.line = r.line;
            // emplace keeps the first node when the same revision text appears twice.
            nodeOf.emplace(r.revision, int(graph.nodes.size()));
            add(std::move(node));
        }
        // A branch known only from tags gets a stub, whose revision is the branch number and whose
        // choice is its first name.
        if (b.nodes.empty() && !b.number.empty()) {
            SLogGraphNode stub;
            stub.revision = Join(b.number, b.number.size());
            stub.choice = b.names.empty() ? std::string() : b.names.front();
            stub.stub = true;
            stub.line = b.nameLine;
            add(std::move(stub));
        }
        if (!b.nodes.empty()) {
            graph.nodes[size_t(b.nodes.front())].branchTags = b.names;
            b.endRow = graph.nodes[size_t(b.nodes.back())].row;
        } else {
            // Every other branch has at least a stub, so only a trunk can be empty here.
            b.endRow = b.startRow - 1; // an empty trunk
        }
    }

    // Lanes, in the order the branches start: the first one right of the
    // parent's lane that is free from the row of the revision it grows from.
    std::vector<size_t> byStart(order.begin() + 1, order.end());
    // A stable sort keeps the parents-first order among branches that start on the same row.
    std::stable_sort(byStart.begin(), byStart.end(),
                     [&](size_t a, size_t b) { return branches[a].startRow < branches[b].startRow; });
    std::vector<int> laneOfNode(graph.nodes.size(), 0);
    // One lane more than there are branches, so a free lane right of any used one exists.
    CLaneTree lanes(branches.size() + 1);
    // INT_MAX is never below a row, so the trunk's lane is never found free.
    lanes.Set(0, INT_MAX); // the trunk keeps its lane
    graph.lanes = 1;
    for (size_t bi : byStart) {
        SBranch& b = branches[bi];
        const size_t parentLane = b.parent >= 0 ? size_t(laneOfNode[size_t(b.parent)]) : 0;
        // The lane must be free from the branch point's row: with the parent at row 3 and the
        // branch starting at row 4, a lane qualifies when its last row is below 3.
        size_t lane = lanes.FirstFree(parentLane + 1, b.startRow - 1);
        if (!FW_CHECK(lane != SIZE_MAX))
            lane = parentLane + 1;
        b.lane = int(lane);
        // The lane is taken through the branch's last row, including a stub's.
        lanes.Set(lane, b.endRow);
        graph.lanes = std::max(graph.lanes, int(lane) + 1);
        for (int node : b.nodes)
            laneOfNode[size_t(node)] = int(lane);
    }
    for (size_t i = 0; i < graph.nodes.size(); ++i) {
        SLogGraphNode& node = graph.nodes[i];
        node.lane = laneOfNode[i];
        graph.rows = std::max(graph.rows, node.row + 1);
        // Nodes without a line (-1) are not indexed; emplace keeps the first node per line or
        // name.
        if (node.line >= 0)
            graph.mByLine.emplace(node.line, int(i));
        graph.mByName.emplace(node.revision, int(i));
    }

    // Tags on revisions; a branch tag stands for the newest node of its branch.
    for (SLogGraphTag const& tag : tags) {
        if (!Split(tag.revision, n))
            continue;
        // Only revision tags are taken here; a zero in the next-to-last place marks a branch tag.
        if (n.size() % 2 == 0 && n[n.size() - 2] != 0) {
            const auto it = nodeOf.find(tag.revision);
            if (it == nodeOf.end())
                continue; // its revision is not in the log
            graph.nodes[size_t(it->second)].tags.push_back(tag.name);
            // A name already known, such as a revision number or an earlier tag, keeps its node.
            graph.mByName.emplace(tag.name, it->second);
            if (tag.line >= 0)
                graph.mByLine.emplace(tag.line, it->second);
        }
    }
    // Branch names go in last and map to the branch's newest node, unless the name is already
    // taken.
    for (SBranch const& b : branches)
        if (!b.number.empty() && !b.nodes.empty())
            for (std::string const& name : b.names)
                graph.mByName.emplace(name, b.nodes.back());
    return graph;
}

// A line starting with a digit is a revision line when its run of digits and dots ends the line or
// is followed by ';', a space or a tab; "1.2; ..." gives "1.2". Otherwise, text before the first
// ": " is a tag name.
SLogLine ReadLogLine(std::string_view text)
{
    SLogLine out;
    if (text.empty())
        return out;
    if (text[0] >= '0' && text[0] <= '9') {
        size_t n = 0;
        while (n < text.size() && ((text[n] >= '0' && text[n] <= '9') || text[n] == '.'))
            ++n;
        if (n < text.size() && text[n] != ';' && text[n] != ' ' && text[n] != '\t')
            return out;
        out.isRevision = true;
        out.revision.assign(text.substr(0, n));
        out.dead = text.find("state: dead;") != std::string_view::npos;
        return out;
    }
    const size_t colon = text.find(": ");
    if (colon == std::string_view::npos || colon == 0)
        return out;
    out.isTag = true;
    out.tag.assign(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 2);
    out.revision.assign(rest.substr(0, std::min(rest.find_first_of(" \t"), rest.size())));
    return out;
}

void ReadLogGraph(CLogBozo const& doc, std::vector<SLogGraphRevision>& revisions, std::vector<SLogGraphTag>& tags)
{
    revisions.clear();
    tags.clear();
    for (unsigned long i = 0; i < doc.NumLines(); ++i) {
        if (doc.LineType(i) != CLogBozo::kLineRevision)
            continue;
        unsigned char const* t = doc.LineText(i);
        if (!t)
            continue;
        // The line text is length-prefixed: the first byte holds the length and the characters
        // follow it.
        const SLogLine line = ReadLogLine(std::string_view(reinterpret_cast<char const*>(t + 1), t[0]));
        if (line.isRevision)
            revisions.push_back({line.revision, line.dead, long(i)});
        else if (line.isTag)
            tags.push_back({line.tag, line.revision, long(i)});
    }
}

SLogGraph LayoutLogGraph(CLogBozo const& doc)
{
    std::vector<SLogGraphRevision> revisions;
    std::vector<SLogGraphTag> tags;
    ReadLogGraph(doc, revisions, tags);
    return LayoutLogGraph(revisions, tags);
}
