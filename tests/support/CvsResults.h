#pragma once
// Result texts made by the real cvs on a scratch repository, for the tests of
// the documents and windows that show them: the output of "cvs diff" for a
// file with three hunks, and a working file that "cvs update" left with two
// merge conflicts.

#include <string>

namespace fwtest {

class CvsRig;

struct CvsResults {
    bool ok = false;
    std::string error;
    // "cvs -Q diff" of a 200-line file ("line 1" ... "line 200"): lines
    // 10-12 became "changed 10" ... "changed 12", line 100 was removed, and
    // "added A", "added B" follow line 180.
    std::string diff;
    // A 200-line file after "cvs update" merged a commit of another working
    // copy: line 5 ("mine 5" against "theirs 5") and line 150 ("mine 150"
    // against "theirs 150") are in conflict.
    std::string conflictPath;
    // "cvs -Q log" of that file afterwards: revisions 1.3, 1.2, 1.1 and the
    // vendor branch's 1.1.1.1, tags "fw" and "start" from the import and
    // "rel" on 1.2.
    std::string log;
    // "cvs -Q annotate" of it: lines 5 and 150 from 1.3, the others from 1.1.
    std::string annotate;
};

// Makes both in a new module of the rig.
CvsResults MakeCvsResults(CvsRig& rig);

} // namespace fwtest
