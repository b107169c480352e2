/*
 * Checks a log message and turns it into "-m" argument lines of a job. SplitLines breaks the text
 * at every line end. CheckComment refuses a blank message, a line beginning with '-', and a NUL.
 * AddComment repeats that check, then builds every line of the message before any of them goes
 * into the job.
 */
#include "operations/LogMessage.h"

#include <vector>

#include "engine/CVSJob.h"
#include "foundation/Log.h"
#include "settings/Comment.h"

namespace {

// The message's lines; CR, LF and CR LF each end one.
std::vector<std::string> SplitLines(std::string const& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char const c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            // CR LF counts as one line end: "a\r\nb" gives "a" and "b", while "a\n\rb" gives "a",
            // "" and "b".
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    // A final line end adds no empty last line, so "a\n" gives one line. An empty text gives no
    // lines at all, and CheckComment then finds it blank.
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

std::string CutTrailingBlanks(std::string line)
{
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

} // namespace

bool IsRequestSafe(std::string const& text)
{
    // The set is built with an explicit length of 3 so that the NUL is part of it; a plain literal
    // would end before it.
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

bool CheckComment(std::string const& text, char const* what)
{
    // A null or empty `what` makes every check silent.
    bool const tell = what && *what;
    std::vector<std::string> const lines = SplitLines(text);
    bool blank = true;
    for (std::string const& l : lines)
        if (!CutTrailingBlanks(l).empty() && l.find_first_not_of(" \t") != std::string::npos)
            blank = false;
    // A message of nothing but blanks would leave "-m" without its text, and
    // the server would take the next argument as the message.
    if (blank) {
        if (tell)
            GAlert(kAlertStop, "Please enter %s comment first.", what);
        return false;
    }
    for (std::string const& l : lines) {
        // Only the first character is checked, and leading blanks are kept, so "  -x" passes.
        if (!l.empty() && l[0] == '-') {
            if (tell)
                GAlert(kAlertStop, "Comment lines must not begin with \xD4-\xD5 characters.");
            return false;
        }
    }
    // A NUL ends no line, so it can only be found in the whole text.
    if (text.find('\0') != std::string::npos) {
        if (tell)
            GAlert(kAlertStop, "The %s comment holds a NUL character, which CVS cannot take.", what);
        return false;
    }
    return true;
}

bool AddComment(CCVSJob& job, std::string const& text, char const* what, long encoding)
{
    if (!CheckComment(text, what))
        return false;
    std::vector<std::string> out;
    out.emplace_back("Argument -m\n");
    bool first = true;
    // Empty lines are only counted, and sent just before the next non-empty line, so trailing
    // empty lines are dropped. "a\n\n\nb\n\n" gives a, two single-space lines, then b.
    int heldBack = 0;
    for (std::string const& raw : SplitLines(text)) {
        std::string const line = CutTrailingBlanks(raw);
        if (line.empty()) {
            ++heldBack;
            continue;
        }
        for (; heldBack > 0; --heldBack) {
            // A message starting with empty lines sends its first one as "Argument" and later ones
            // as "Argumentx". Each carries a single space.
            out.emplace_back(first ? "Argument  \n" : "Argumentx  \n");
            first = false;
        }
        // The line is converted to the repository encoding chosen by `encoding`.
        std::string converted = CommentToRep(line, encoding);
        // A conversion never makes a line break, but the wire must not
        // depend on that.
        if (!IsRequestSafe(converted))
            converted = line;
        out.push_back((first ? "Argument " : "Argumentx ") + converted + "\n");
        first = false;
    }
    // Lines reach the job only after the whole message is built. The first line AddLine refuses
    // makes the result false.
    for (std::string const& l : out)
        if (!job.AddLine(CString(l.c_str())))
            return false;
    return true;
}
