/*
 * Turns server log output into per-file log documents. The reader calls the open hook when a
 * file's log begins, which finds the file's node through the find callback, and the done hook when
 * that log ends, which saves the document and hands its file spec to the node. mCurrentFileNode
 * carries the node from one hook to the other, and LogFinish clears it so that a log left open
 * reaches no node.
 */
#include "operations/CVSLogMixin.h"

#include "filesystem/FileSystemUtils.h"
#include "foundation/Log.h"
#include "sandbox/CVSVInfTree.h"

CCVSLogMixin::CCVSLogMixin(FindNode find, std::function<void()> changed, bool skipWithoutRevisions,
                           unsigned short tabWidth, bool rawOutput)
    : mFind(std::move(find)), mChanged(std::move(changed)), mTabWidth(tabWidth)
{
    CLogOutputReader::SHooks hooks;
    hooks.open = [this](CString const& path) -> std::unique_ptr<CLogBozo> {
        // Without a find callback or a matching node, no document is made for this file, and
        // mCurrentFileNode stays null so the done hook returns at once.
        mCurrentFileNode = mFind ? mFind(path) : nullptr;
        if (!mCurrentFileNode)
            return nullptr;
        FSSpec spec{};
        CreateNewFSSpec(spec, kNewSpecInTempFolder);
        return std::make_unique<CLogBozo>(mTabWidth, &spec);
    };
    hooks.done = [this](std::unique_ptr<CLogBozo> document, CString const&) {
        CCVSVInfTree* node = mCurrentFileNode;
        mCurrentFileNode = nullptr;
        if (!node)
            return;
        try {
            document->Save();
        } catch (std::exception const& e) {
            GLogPrintf(kLogWarning, "The log could not be kept: %s", e.what());
            return;
        }
        // Only a saved document goes to the node: it deletes the file with it.
        node->SetSpec(2, new FSSpec(document->SaveFileSpec()));
        if (mChanged)
            mChanged();
    };
    hooks.show = [](char const* text) { GLogPrintf(kLogInfo, "%s", text); };
    mReader = std::make_unique<CLogOutputReader>(std::move(hooks), skipWithoutRevisions, rawOutput);
}

CCVSLogMixin::~CCVSLogMixin() = default;

void CCVSLogMixin::LogProcessStdout(CString const& line)
{
    mReader->Line(line.c_str() ? line.c_str() : "");
}

void CCVSLogMixin::LogFinish()
{
    mReader->Finish();
    mCurrentFileNode = nullptr;
}
