#pragma once
// One conversation with a CVS server, carried out by one client thread.
//
// The thread opens the transport of the login profile's method, wraps it for
// throttling, authenticates (password server), announces the responses it
// understands, sends the root, switches on compression, has its subclass send
// the requests of the operation, then reads and dispatches responses until the
// server says "ok" or "error". The responses announced and the dispatch both
// come from one table (engine/ResponseTable.h). At the end it logs the statistics line; the
// object itself is destroyed on the main thread (see platform/Threads.h).
//
// The class is one, its parts are apart: the thread's life in
// CVSClientThread.cpp, the transport, authentication and handshake in
// Connection.cpp, the requests in Requests.cpp, the response loop in
// Responses.cpp (dispatching through ResponseTable.h), bounded reads and the
// statistics in Transfer.cpp.
//
// What the server says changes the sandbox through the handlers of
// ResponseHandlers.cpp: every file and folder response names a local folder
// and a repository name, which PathNames.h turns into a path below the working
// base (refusing anything that would leave it or name a sidecar); entries go
// into the tree, files come in through Receive.cpp. A received file is written
// into a temporary file beside its target in the storage format its first
// bytes show (plain data fork, AppleSingle, RBL), then exchanged into place;
// every way out of a receive leaves the stream at the next response
// (StreamSkipper.h), or ends the conversation when that cannot be.
//
// CCVSClientNonSessThread takes the connection details from the login profile
// (checkout, export, import, the login test). Threads bound to an open sandbox
// derive from CCVSClientThread the same way and take them from the sandbox.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "settings/LoginProfile.h"
#include "engine/CVSJob.h"
#include "engine/CVSThreadBreaker.h"
#include "engine/ResponseTable.h"
#include "foundation/String.h"
#include "foundation/Log.h"
#include "platform/MainLoop.h"
#include "platform/Threads.h"
#include "sandbox/CVSVInfTree.h"
#include "typers/FileTyper.h"

class CHosePipe;
class CCVSClientThread;

// A task of the main thread's idle loop, one per client thread: every fourth
// call flushes the thread's tree changes and the log and lets the client
// threads run. Its first call tells the thread that the main thread is alive.
class CYielder : public CPeriodical {
public:
    CYielder(CCVSClientThread* thread, short period = 3) : mPeriod(period), mThread(thread) {}
    void SpendTime() override;
    bool MainThreadAlive() const { return mMainThreadAlive.load(); }
    void NoteMainThreadAlive() { mMainThreadAlive.store(true); }

private:
    short mPeriod;
    short mCounter = 0;
    CCVSClientThread* mThread;
    std::atomic<bool> mMainThreadAlive{false};
};

class CCVSClientThread : public CThread, public CErrorMinder {
public:
    // What the session does with its window when the thread has ended.
    enum : short { kViewStatusOnly = 0, kViewRescan = 1, kViewDropDeleted = 2 };

    // Takes ownership of the job. `folder` is the folder the conversation
    // works in: the thread makes a tree root "_" for it, whose children will
    // be the folders operated on.
    CCVSClientThread(CCVSJob* job, CLoginProfile const& profile, std::string const& folder, CCVSThreadBreaker* breaker);
    ~CCVSClientThread() override;

    // ---- Operations subclasses override --------------------------------
    virtual bool SendRequests(CCVSJob* job, char* command) = 0;
    virtual void ExecuteCVSCommand();
    virtual void PreprocessCVSCommand() {}
    virtual void PostprocessCVSCommand();
    // Dispatches one response through the response table; true when the
    // conversation is finished.
    virtual bool ProcessSingleResponse(CString const& name, CString const& args);
    virtual bool ProcessStdout(CString const& text);
    virtual bool ProcessStderr(CString const& text);
    virtual bool HandleError(CString const& text);
    virtual bool HandleOK(CString const& text);
    // Writes the information files of the changed folders below the working
    // base.
    virtual void FlushCVSTree();
    virtual bool HaveSession() const = 0;
    virtual CString AskRoot() = 0;
    virtual CString AskUser() = 0;
    virtual CString AskPassword() = 0;
    virtual CString AskHost() = 0;
    virtual unsigned short AskPort() = 0;

    // ---- Services for the operations -----------------------------------
    // False when the operation must stop (the user aborted). Yields and reads
    // the breaker every kYieldTicks, so that the windows never wait long for
    // a busy conversation; updates the status line at most every 0.1 s.
    bool UpdateYieldAndCheckAbort();
    static constexpr unsigned long kYieldTicks = 1;
    static constexpr unsigned long kStatusTicks = 6;
    // Lets other threads run; raises kCVSErrMainThreadDead when the main
    // thread does not answer.
    void SafeYield();
    // At most once a second unless forced: writes unsaved tree changes and
    // refreshes the log. Also called by the yielder on the main thread.
    void FlushStuff(bool force);
    // The statistics line: in the status line, or logged when final.
    void UpdateStatus(bool final);
    // Cancels what the transport is blocked in; once only.
    void StartDisconnect();
    void AcceptRemoteDisconnect();
    // The user's Stop: cancels the transport call the thread waits in. Called
    // by the breaker on the main thread, with the baton, so the transport
    // cannot be swapped or deleted meanwhile.
    void AbortBlockedCall();
    // The user's Stop for this thread: it ends at its next check, and what it
    // waits in (resolving, connecting, authenticating, a silent server) is
    // cancelled now. Main thread, with the baton; a Stop stays with the
    // threads it was given to and never reaches a later one.
    void RequestStop();
    bool StopRequested() const { return mStopRequested.load(); }
    // Tells this thread apart from every other client thread of the run.
    unsigned long Serial() const { return mSerial; }

    // Sends raw request text on the conversation's transport. Requests are
    // gathered and go out together before the next receive (or once a
    // buffer's worth is waiting), so that a conversation costs a few packets
    // rather than one per request line.
    void Send(char const* text);
    void Send(CString const& text) { Send(text.c_str()); }
    void SendData(void const* data, unsigned long len);
    // Puts the gathered requests on the wire.
    void FlushSends();
    // Sends prefix, value (a null value as empty) and a line feed.
    void SendLine(char const* prefix, CString const& value);
    // Sends the pieces one after the other as one request text (without
    // building it first).
    void SendPieces(std::initializer_list<std::string_view> pieces);

    // The transport, with every gathered request sent: whoever uses it
    // directly sees the stream in order.
    CHosePipe* HosePipe()
    {
        FlushSends();
        return mHosePipe.get();
    }
    CLoginProfile const& LoginProfile() const { return mLoginProfile; }
    CCVSJob* Job() const { return mJob.get(); }
    CCVSThreadBreaker* Breaker() const { return mBreaker; }
    short ErrorLevel() const { return mErrorLevel; }
    bool Aborted() const { return mAborted; }
    bool CommandStageReached() const { return mCommandStageReached; }
    short ViewUpdateKind() const { return mViewUpdateKind; }
    CString const& ModeText() const { return mModeText; }
    std::string const& BaseFolder() const { return mBaseFolder; }
    // The tree whose children are the top folders operated on, and the node
    // the conversation works relative to ("Directory ." refers to it; null
    // until the command starts).
    CCVSVInfTree* VInfParent() const { return mVInfParent; }
    CCVSVInfTree* VInfBase() const { return mVInfBase; }

    // ==== Describing a sandbox to the server (SendStates.cpp, SendModified.cpp)
    //
    // A thread bound to a sandbox sends, before its command, the state of
    // every CVS folder from the working base down and of every file that
    // takes part (selected, or below a selected folder):
    //
    //   UseUnchanged                          PrepareSendRequests
    //   the job's lines                       (options and arguments)
    //   per CVS folder: [Argument <path>] Directory <path> + repository line,
    //     [Static-directory] [Sticky <tag>]; per file in CVS that takes part:
    //     [Argument <prefix><name>] Entry <entry>, then Modified <contents>
    //     or Unchanged <name> (a lost file: nothing); Questionable <name>
    //     for a file not in CVS              SendStatesArguments
    //   Directory . + the base's repository   WrapupSendRequests
    //   the command                           SendCommand, or the given text
    //
    // The session's thread (CCVSClientSessThread) stays thin: its
    // SendRequests is SendSandboxRequests, its connection details come from
    // the sandbox, and whatever it does for the windows (the inspector's
    // focus) goes into its own PrepareSendRequests before calling this one.
    // Operations override single steps (SendArgument, SendFileInfo,
    // SendModified, ...).
    //
    // Nothing that could break the request stream goes out: a name with a
    // control byte (CR, LF, NUL, ...) or "/" in it, a repository or tag with
    // a control byte, stops the walk with a level-3 message, and the command
    // is not sent. File contents are measured before "Modified" is sent and
    // exactly the announced bytes follow; a file that shrinks while it is
    // being read is padded to its announced length (the stream stays in
    // step) and fails the send, so the command is not sent either.

    // The command request of the operation ("ci\n", "update\n", ...).
    virtual void SendCommand() = 0;
    // "UseUnchanged". Operations add what they prepare before the states go out.
    virtual void PrepareSendRequests();
    // SendStatesArguments from the working base, then "Directory ." with the
    // base's repository line, so that the command runs in the base. False
    // when a file could not be sent.
    virtual bool WrapupSendRequests();
    // "Argument <path>" when `whole`, else "Argument <path><name>" (`path`
    // is then a folder prefix, empty or ending in "/").
    virtual void SendArgument(CCVSVInfTree* node, CString const& path, bool whole);
    // A file that takes part: its argument when selected (and not inside a
    // selected folder), "Entry", and its contents, "Unchanged" or nothing.
    virtual bool SendFileInfo(CCVSVInfTree* node, CString const& prefix, bool sendAll);
    virtual void SendNotified(CCVSVInfTree* node) {}
    // Sends the file's contents in its storage format: data fork,
    // AppleSingle or RBL. The data fork's carriage returns become line feeds
    // unless the effective keyword option (below) holds "-kb".
    virtual bool SendModified(CCVSVInfTree* node);
    // The file is in CVS and gone from disk.
    virtual bool LostFile(CCVSVInfTree* node);
    // The file changed since the last CVS operation (CCVSVInfTree::IsModified).
    virtual bool ModifiedFile(CCVSVInfTree* node);
    // Walks `node` as the comment above says. `prefix` is the local path of
    // the node's folder ("" for the working base itself, "." for its
    // children). False when something could not be sent: the remaining
    // siblings are then not visited.
    bool SendStatesArguments(CCVSVInfTree* node, CString const& prefix, bool sendAll, bool inherit);

    // The three storage formats. Each measures the file first and sends
    // nothing when it cannot be read; messages at level 3 name `name`.
    bool SendModifiedDF(FSSpec& file, CString const& name, CString const& mode, CString const& options);
    bool SendModifiedAppleSingle(FSSpec& file, CString const& name, CString const& mode);
    bool SendModifiedResByLine(FSSpec& file, CString const& name, CString const& mode);
    // The keyword option that decides a data fork's line ends: the option of
    // a "Kopt" request sent since the last "Modified" (a file being added or
    // imported has no entry to hold one yet), else the node's mOptions.
    CString EffectiveKeywordOption(CCVSVInfTree const* node) const;
    // ==== end of describing a sandbox

    // CErrorMinder: the log raises the level of the messages logged while
    // this thread runs.
    void RaiseLevel(short level) override;
    // The conversation's clock stands still while an alert waits for the user.
    void WaitingForUser(bool waiting) override;

    // Longest response name and argument text the response loop accepts; a
    // longer one is a protocol error that ends the conversation.
    static constexpr std::size_t kMaxResponseName = 1024;
    static constexpr std::size_t kMaxResponseArgs = 32u * 1024 * 1024;
    // What one read of a long response line takes before the baton goes round.
    static constexpr std::size_t kResponseReadSlice = 256u * 1024;

protected:
    void Run() override;
    void RunEscaped(std::exception_ptr error) override;

    // Reads and dispatches responses until the conversation is finished or the
    // user aborts. Returns the last dispatch result.
    bool ProcessResponses();
    // For a conversation of several commands: puts the command just sent on
    // the wire and reads its responses up to its final one, so that the next
    // command's requests go out only once the server has answered this one.
    // Requests sent while the server writes an answer nobody reads would
    // fill both pipes and stall client and server alike. False when the
    // conversation has ended with this command (an "error", the user's Stop,
    // the last expected final response); the operation then sends no more.
    bool AwaitCommandResponses();
    // The conversation has ended while requests were still being sent.
    bool ConversationOver() const { return mConversationOver; }
    // Reads and dispatches responses until the expected final responses come
    // down to `remaining` (0: until the conversation is finished) or the user
    // aborts.
    bool ReadResponsesUntil(int remaining);

    // Chooses mVInfBase: the highest selected node under the first child of
    // mVInfParent if there is such a child, else mVInfParent itself.
    virtual void ChooseWorkingBase();
    // A thread bound to a sandbox works on the session's tree (not owned)
    // instead of a root of its own.
    void UseTree(CCVSVInfTree* tree);
    // For a subclass whose breaker may go before the thread object does: the
    // thread leaves its breaker now (on the main thread, once it has ended).
    void DetachBreaker();
    // After the conversation (also after failures): filter and recount the
    // tree of the folder operated on.
    virtual void PostprocessTree() {}
    // A transport the thread brings itself instead of the login method's
    // (null: the login method's). For conversations with a peer in memory.
    virtual std::unique_ptr<CHosePipe> TransportOfItsOwn();

    // Reads one line of at most `max` bytes into the line buffer. Returns the
    // stopping byte (line feed or term) or 0 when the line was longer or the
    // stream ended; `len` receives the bytes read.
    char ReceiveShortLine(unsigned long max, unsigned long& len, char term = '\n');

    // The session thread's SendRequests: PrepareSendRequests, the lines of
    // `job` (the thread's own job when null), WrapupSendRequests, then
    // `command` as given or SendCommand(). False, with no command sent, when
    // there is no CVS folder to work in or WrapupSendRequests failed.
    bool SendSandboxRequests(CCVSJob* job, char const* command);

    std::vector<char> mLineBuffer; // BufferSize() + 1 bytes
    int mExpectedFinalResponses = 1;
    CCVSVInfTree* mVInfParent = nullptr;
    CCVSVInfTree* mVInfBase = nullptr;
    short mViewUpdateKind = kViewStatusOnly;
    CString mModeText;

    // ==== Response handling and file receipt ============================
    // (ResponseHandlers.cpp, PathNames.cpp, Receive.cpp)
public:
    // Kinds of ReceiveCVSFile, bits.
    enum : unsigned short {
        kReceiveUpToDate = 1,  // the file is brought up to date: its CVS date is its new date
        kReceiveMustBeNew = 2, // the file must not exist yet
        kReceiveRetrieve = 4,  // a revision under a name of its own ("name-1.4.c")
        kReceiveFetch = 8,     // a revision into a temporary file kept with the node
    };
    // Longest extra line of a response (repository name, entry, mode, size,
    // tag, new name); longer is a protocol error.
    static constexpr std::size_t kMaxProtocolLine = 64u * 1024;
    // Largest file size accepted from the server (2^53 bytes).
    static constexpr unsigned long long kMaxFileSize = 1ull << 53;

    // The handler operations; operations override them.
    // Marks the folder of `localPath` unsaved; writes it at once when the
    // save-at-once flag is set (a merged file) and clears the flag.
    virtual void UpdateCVS(CString const& localPath);
    // Records a file's CVS entry (an empty revision: the file leaves CVS).
    virtual int UpdateCVS(CString const& localPath, CString const& repositoryDir, CString const& storage,
                          CString const& revision, CString const& conflict, CString const& options, CString const& tag,
                          unsigned long cvsDate, CRBLResolverBase* resolver);
    // Forgets the entry; with `deleteFile` ("Removed") also deletes the file,
    // without ("Remove-entry") keeps what is there.
    virtual OSErr RemoveFile(CString const& localPath, CString const& repositoryDir, bool deleteFile);
    virtual void EditOrUneditFile(CString const& localPath);
    // The file was checked in or updated: an edit base copy is obsolete.
    virtual bool DiscardBaseInfo(CString const& localPath);

    // Reads the repository name that follows a file or folder response and
    // turns it with the local folder `localDir` into a path below the working
    // base and a repository folder. False (logged) when the names are refused,
    // or name a folder where a file is expected or the other way round.
    enum class EPathKind { kEither, kFile, kFolder };
    bool BuildPathName(CString const& localDir, CString& localPath, CString& repositoryDir,
                       EPathKind expected = EPathKind::kEither);
    void CheckedinOrNewentry(CString const& localPath, CString const& repositoryDir, CString const& entryLine,
                             bool checkedIn);
    // False when the conversation cannot go on (a foreign information file
    // in the way).
    bool SetOrClear(CString const& responseName, CString const& localPath, CString const& repositoryDir,
                    CString const& tag);
    OSErr SetPrivileges(FSSpec const& file, CString const& localPath, CString const& mode);

    // Receives the file that follows a file response (entry, mode and size
    // lines, then the bytes). `pathOK` false: the path was refused, the file
    // is passed over. True when the file was put in place and recorded.
    bool ReceiveCVSFile(CString localPath, CString const& repositoryDir, unsigned short flags, bool pathOK = true);
    // "Copy-file": copies the working file to "name-<revision>work.ext".
    bool BackupExistingFile(CString localPath, CString const& repositoryDir, CString const& newName);
    // Reads min(length - streamRead, bufLen - bufUsed) bytes of a file into
    // buf + bufUsed; both counters advance. No byte while the file is not
    // complete: the stream has ended, the conversation with it.
    unsigned long ReceiveDataX(unsigned long long length, unsigned long long& streamRead, char* buf,
                               unsigned long bufLen, unsigned long& bufUsed);
    // Reads and discards n bytes of the stream.
    void SkipFile(unsigned long long n);
    // A whole extra line of a response, up to kMaxProtocolLine bytes.
    CString ReceiveProtocolLine();
    // The storage rules the conversation received files by: the job's typers,
    // else the shipped ones.
    CFileTyperSet const& Typers();

    bool SaveAtOnce() const { return mSaveAtOnce; }

protected:
    bool mSaveAtOnce = false;

private:
    friend class CStreamSkipper;
    struct SReceive;
    bool ReceiveInto(SReceive& r);
    bool ReceiveCVSFileDF(SReceive& r);
    bool ReceiveCVSFileAppleSingle(SReceive& r);
    bool ReceiveCVSFileResByLine(SReceive& r);
    bool PutInPlace(SReceive& r);
    bool SameDataAsTarget(SReceive const& r);
    bool FolderResponseRefused(CString const& name);
    // The block a received file is read and written in: larger than the
    // request buffer, since only sending is limited by the throughput limit,
    // and a block per system call is what a large checkout costs.
    static constexpr unsigned long kReceiveBlockSize = 64 * 1024;
    unsigned long ReceiveBlock() const
    {
        return std::max<unsigned long>(mLoginProfile.BufferSize(), kReceiveBlockSize);
    }
    CFileTyperSet mDefaultTypers;
    bool mHaveDefaultTypers = false;
    // The receive stopped for good (user abort, a refused size): nothing is
    // skipped any more.
    bool mStreamAbandoned = false;
    // ==== end of response handling and file receipt =====================

private:
    // The handlers of the response table (engine/ResponseTable.cpp).
    friend std::span<SResponseKind const> ResponseTable();
    bool OnOK(CString const& name, CString const& args);
    bool OnError(CString const& name, CString const& args);
    bool OnCheckedIn(CString const& name, CString const& args);
    bool OnRemoved(CString const& name, CString const& args);
    bool OnFile(CString const& name, CString const& args);
    bool OnCopyFile(CString const& name, CString const& args);
    bool OnFolderState(CString const& name, CString const& args);
    bool OnNotified(CString const& name, CString const& args);
    bool OnMode(CString const& name, CString const& args);
    bool OnStdout(CString const& name, CString const& args);
    bool OnStderr(CString const& name, CString const& args);
    bool OnFlush(CString const& name, CString const& args);

    void Converse();
    void MakeTransport();
    bool ProfileFieldsSafe();
    // Sends the password server's authentication request and returns its
    // reply; for the other methods, the reply of a granted login.
    std::string ExchangePserverAuth();
    // False (having said why and started the disconnect) unless the reply
    // grants the login.
    bool AcceptAuthReply(std::string reply);
    // Announces the valid responses, passes over the server's valid requests
    // and expects "ok"; false (having said why) otherwise.
    bool Handshake();
    std::string ReadAuthenticationTail();
    void ReportFailure(std::int32_t code);
    void DiscardSends();
    void NoteUserAbort();
    void EndConversation();
    char ReadResponsePart(std::vector<char>& buf, std::size_t& used, char term, std::size_t limit, std::size_t step);

    short mErrorLevel = 0;
    // The transport chain: each wrapper owns the transport it wraps.
    std::unique_ptr<CHosePipe> mHosePipe;
    std::string mPendingSends;
    bool mDisconnecting = false;
    bool mCompressing = false;
    bool mAuthenticating = false;
    CYielder mYielder;
    std::atomic<bool> mStopRequested{false};
    unsigned long mSerial;
    unsigned long mLastYieldTime = 0;
    unsigned long mLastStatusTime = 0;
    bool mAborted = false;
    bool mAbortLogged = false;
    bool mConversationOver = false;
    CCVSThreadBreaker* mBreaker;
    bool mCommandStageReached = false;
    unsigned long mLastFlushTime = 0;
    std::chrono::steady_clock::time_point mConnectStart{};
    std::chrono::steady_clock::time_point mWaitStart{};
    int mUserWaits = 0;
    std::string mBaseFolder;
    // The root made for a conversation without a sandbox; empty once the
    // thread works on a session's tree (mVInfParent then points there).
    std::unique_ptr<CCVSVInfTree> mOwnedParent;
    std::unique_ptr<CCVSJob> mJob;
    CLoginProfile mLoginProfile;

    // ==== Describing a sandbox: a "Kopt" request applies to the next
    // "Modified" or "Is-modified" request (Send notes both).
    void NoteRequestLine(char const* text);
    CString mPendingKopt;
    // ==== end of describing a sandbox
};

class CCVSClientNonSessThread : public CCVSClientThread {
public:
    CCVSClientNonSessThread(CCVSJob* job, CLoginProfile const& profile, std::string const& folder,
                            CCVSThreadBreaker* breaker);
    ~CCVSClientNonSessThread() override;

    bool HaveSession() const override { return false; }
    CString AskRoot() override;
    CString AskUser() override;
    CString AskPassword() override;
    CString AskHost() override;
    unsigned short AskPort() override;

    // "Directory ." with the root, the job's lines, the command: checkout,
    // export, import and the login test work against the repository root.
    bool SendRequests(CCVSJob* job, char* command) override;
};
