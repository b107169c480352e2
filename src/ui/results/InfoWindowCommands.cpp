#include "ui/results/InfoWindowCommands.h"

#include "foundation/CommandNumbers.h"
#include "platform/framework/Window.h"
#include "sandbox/CVSVInfTree.h"

#include <cstdio>

namespace {
struct SPassOn {
    long command;
    unsigned long mask;
    bool exactlyOne;
};

// The commands handed on to the session, with the rule for one file.
constexpr SPassOn kPassOn[] = {
    {904, 0, false},       // touch
    {905, 0x0002, false},  // show log
    {906, 0x0001, false},  // show diff
    {907, 0x0034, false},  // show conflicts
    {908, 0x0004, true},   // mark resolved
    {912, 0x8018, false},  // open
    {913, 0x8010, true},   // reveal
    {914, 0, false},       // forget diffs
    {915, 0, false},       // forget logs
    {927, 0x0080, false},  // show annotation
    {928, 0, false},       // forget annotations
    {1003, 0, false},      // update
    {1004, 0, false},      // commit
    {1005, 0, false},      // diff
    {1006, 0, false},      // log
    {1007, 0, false},      // status
    {1008, 0, false},      // tag
    {1009, 0, false},      // remove
    {1011, 0x0008, false}, // retrieve (its option variant: exactly one)
    {1015, 0, false},      // annotate
    {1017, 0, false},      // edit and unedit
    {1018, 0x0208, false}, // edit
    {1019, 0, false},      // editors
    {1020, 0, false},      // watch
    {1021, 0, false},      // watchers
    {1022, 0x0108, false}, // unedit
    {1023, 0, false},      // watch add
    {1024, 0, false},      // watch remove
    {1025, 0, false},      // server status
    {5001, 0, false},      // forget all results
};

// Sandbox commands that act on the sandbox window's selection and are not
// meant for one file from a result window: off there, so that they never
// reach the session's selection from a window that shows another file.
constexpr long kSelectionOnly[] = {925, 1002};

SPassOn const* FindPassOn(long base)
{
    for (SPassOn const& p : kPassOn)
        if (p.command == base)
            return &p;
    return nullptr;
}
} // namespace

char const* ResultKindWord(short kind)
{
    switch (kind) {
    case kWindowDiff:
        return "Diff";
    case kWindowConflicts:
        return "Conflict";
    case kWindowLog:
        return "Revision";
    case kWindowAnnotation:
        return "Highlit Annotation";
    default:
        return "???";
    }
}

EInfoCommand ClassifyInfoCommand(long command)
{
    const long base = CCommander::BaseCommand(command);
    switch (base) {
    case kCmdNextHilit:
    case kCmdPreviousHilit:
    case kCmdNextBlock:
    case kCmdPreviousBlock:
        return EInfoCommand::kNavigate;
    case kCmdPrint:
    case 17: // print one
    case kCmdAdd:
    case kCmdRelease:
        return EInfoCommand::kNever;
    default:
        break;
    }
    if (FindPassOn(base))
        return EInfoCommand::kPassOn;
    for (long c : kSelectionOnly)
        if (c == base)
            return EInfoCommand::kNever;
    return EInfoCommand::kNotMine;
}

bool InfoCommandStatus(long command, short kind, CCVSVInfTree const* node, bool operationRuns, SCommandStatus& status)
{
    bool option = false;
    const long base = CCommander::BaseCommand(command, &option);
    char name[64];
    switch (ClassifyInfoCommand(command)) {
    case EInfoCommand::kNotMine:
        return false;
    case EInfoCommand::kNever:
        status.enabled = false;
        return true;
    case EInfoCommand::kNavigate:
        if (base == kCmdNextHilit || base == kCmdPreviousHilit) {
            std::snprintf(name, sizeof name, base == kCmdNextHilit ? "Next %s" : "Previous %s", ResultKindWord(kind));
            status.name = name;
            status.enabled = true;
        } else {
            status.enabled = kind == kWindowDiff || kind == kWindowConflicts || kind == kWindowAnnotation;
        }
        return true;
    case EInfoCommand::kPassOn:
        break;
    }
    status.enabled = false;
    SPassOn const* rule = FindPassOn(base);
    if (operationRuns || !node || !rule)
        return true;
    bool ok = true;
    const unsigned long n = node->CountNodeProperties(rule->mask, ok, nullptr);
    const bool exactlyOne = rule->exactlyOne || (base == kCmdRetrieve && option);
    status.enabled = n > 0 && ok && (!exactlyOne || n == 1);
    return true;
}
