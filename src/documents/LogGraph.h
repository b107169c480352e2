#pragma once
// The revision tree of a file, laid out for drawing: the trunk and each branch
// is a lane (a column), its revisions are nodes on it from the oldest down,
// and a branch starts one row below the revision it grows from, in the first
// lane right of its parent's lane that is free from the row of that revision
// on. Tags sit on the nodes of their revisions; the names of a branch on its
// first node. A branch tag whose branch has no revisions gets a stub node of
// its own, so that it can be chosen like a revision.
//
// The graph is read from the log document (its revision and tag lines), not
// from the server's text again: a loaded document gives the same graph as the
// one just made. Layout is O(n log n) in revisions and tags; the lanes are
// found through a tree of the lanes' last rows.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CLogBozo;

struct SLogGraphRevision {
    std::string revision;
    bool dead = false; // "state: dead": the file was removed in it
    long line = -1;    // its line in the log document
};

struct SLogGraphTag {
    std::string name;
    std::string revision; // as cvs lists it: "1.2", a branch "1.2.0.4", a vendor branch "1.1.1"
    long line = -1;
};

struct SLogGraphNode {
    // The revision number; for a stub, the branch number ("1.4.2").
    std::string revision;
    // What choosing the node names for a diff: the revision, or a stub's
    // first branch tag ("" when the stub has none, which cannot happen as a
    // stub exists only for a branch tag).
    std::string choice;
    int lane = 0;
    int row = 0;
    // The node it grows from: the revision before it on its branch, or for
    // the first node of a branch the revision the branch starts at; -1 none.
    int parent = -1;
    bool dead = false;
    bool stub = false;
    bool branchStart = false;            // the first node of a branch off another lane
    std::vector<std::string> tags;       // tags on this revision
    std::vector<std::string> branchTags; // on a branch's first node: the branch's names
    long line = -1;                      // the line choosing it selects in the log
};

struct SLogGraph {
    std::vector<SLogGraphNode> nodes;
    int lanes = 0;
    int rows = 0;

    // The node a revision number or a tag name stands for (a branch tag: the
    // newest node of the branch); -1 when none.
    int Find(std::string_view revisionOrTag) const;
    // The node whose line this is; -1 when none.
    int NodeOfLine(long line) const;

    std::unordered_map<std::string, int> mByName;
    std::unordered_map<long, int> mByLine;
};

SLogGraph LayoutLogGraph(std::vector<SLogGraphRevision> const& revisions, std::vector<SLogGraphTag> const& tags);

// What a revision or tag line of a log document names. A revision line begins
// with its number ("1.2; 2026/12/13 ...; author: a;  state: dead; ...");
// a tag line is "name: revision" with what the document adds behind it
// (" BRANCH", " (2 sub tags)"). Tag names begin with a letter.
struct SLogLine {
    bool isRevision = false;
    bool isTag = false;
    std::string revision; // the revision number (of the revision, or the tag's)
    std::string tag;      // the tag's name
    bool dead = false;
};
SLogLine ReadLogLine(std::string_view text);

// The revisions and tags of a finished or loaded log document.
void ReadLogGraph(CLogBozo const& doc, std::vector<SLogGraphRevision>& revisions, std::vector<SLogGraphTag>& tags);
SLogGraph LayoutLogGraph(CLogBozo const& doc);
