/*
 * Turns the TAB-separated lines of editors and watchers command output into one list per file.
 * Begin splits each line into fields. On a line not starting with TAB it first finishes the
 * previous file, then records the new path. Line builds an editor or watcher from the fields.
 * Finish hands the path and collected list (or null) to the callback and resets the state, so it
 * must also be called after the last line.
 */
#include "sandbox/EditorsWatchersOutput.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace {

// The TAB-separated fields of a line.
std::vector<std::string_view> Fields(char const* line)
{
    std::vector<std::string_view> out;
    std::string_view rest(line);
    for (;;) {
        const size_t tab = rest.find('\t');
        // substr(0, npos) takes the rest, so "a\tb\t" yields "a", "b" and a trailing empty field.
        out.push_back(rest.substr(0, tab));
        if (tab == std::string_view::npos)
            return out;
        rest.remove_prefix(tab + 1);
    }
}

CString Text(std::string_view s)
{
    return CString(s.data(), static_cast<int>(s.size()));
}

// Starts, continues or ends a file; returns the fields when the line belongs
// to a file, an empty list when it is to be passed over.
template <class Reader>
std::vector<std::string_view> Begin(Reader& reader, CString& fileName, char const* line)
{
    if (!line)
        return {};
    // Finish runs before the new path is read, so the previous file is handed over under its own
    // path.
    if (line[0] != '\t')
        reader.Finish();
    std::vector<std::string_view> fields = Fields(line);
    if (fields.size() < 2)
        return {};
    // A continuation line has an empty first field and keeps the path of the line that started its
    // file.
    if (!fields[0].empty())
        fileName = Text(fields[0]);
    if (fileName.Empty())
        return {};
    return fields;
}

} // namespace

void CEditorsOutputReader::Line(char const* line)
{
    const std::vector<std::string_view> fields = Begin(*this, mFileName, line);
    // user, date, host, folder: the folder ends the line.
    if (fields.size() != 5 || fields[1].empty())
        return;
    mEditors.append(new SEditor{Text(fields[1]), Text(fields[2]), Text(fields[3]), Text(fields[4])});
}

void CEditorsOutputReader::Finish()
{
    if (mFileName.Empty())
        return;
    // A file with no usable line hands over null rather than an empty list.
    CEditorsList* list = mEditors.Count() ? new CEditorsList(mEditors) : nullptr;
    mEditors.clear();
    const CString file = mFileName;
    // Cleared before the callback, so a second Finish hands nothing over.
    mFileName = CString();
    mDone(file, list);
}

void CWatchersOutputReader::Line(char const* line)
{
    const std::vector<std::string_view> fields = Begin(*this, mFileName, line);
    if (fields.size() < 2 || fields[1].empty())
        return;
    auto* watcher = new SWatcher;
    watcher->mUser = Text(fields[1]);
    for (size_t i = 2; i < fields.size(); ++i)
        watcher->SetFlag(Text(fields[i]).c_str(), true);
    // The bits accumulate over every watcher of the file until Finish resets them.
    mFlags |= watcher->mUser == mMe ? CWatchersList::kWatchedByMe : CWatchersList::kWatchedByOthers;
    mWatchers.append(watcher);
}

void CWatchersOutputReader::Finish()
{
    if (mFileName.Empty())
        return;
    CWatchersList* list = mWatchers.Count() ? new CWatchersList(mWatchers, mFlags) : nullptr;
    mWatchers.clear();
    mFlags = 0;
    const CString file = mFileName;
    mFileName = CString();
    mDone(file, list);
}
