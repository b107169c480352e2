/*
 * Writes one resource by reading the whole fork into a CResourceFile, replacing or adding the
 * entry in memory, and writing the fork back. The done lambda relocks the file on every exit after
 * the unlock.
 */
#include "foundation/SaveResource.h"

#include "platform/ResourceFile.h"

#include <string>
#include <vector>

bool SaveResource(FSSpec const& file, bool lockAfter, OSType creator, OSType type, ScriptCode script, OSType resType,
                  short resID, unsigned char const* name, long length, char const* data)
{
    // Bad arguments return before the unlock, so the file's lock state is left as it was.
    if (length < 0 || (length > 0 && !data))
        return false;
    (void)FSpRstFLock(file);
    auto done = [&](bool ok) {
        if (lockAfter)
            (void)FSpSetFLock(file);
        return ok;
    };

    CResourceFile fork;
    OSErr err = FSpReadResourceFile(file, fork);
    // Either code means there is no fork or no file yet. These are the only cases that may create
    // one.
    if (err == eofErr || err == fnfErr) {
        if (creator == 0 || type == 0)
            return done(false);
        if (FSpCreateResFile(file, creator, type, script) != noErr)
            return done(false);
        err = FSpReadResourceFile(file, fork);
        // A fork without resources is kept as no fork at all: start empty.
        if (err == eofErr)
            err = noErr;
    }
    if (err != noErr)
        return done(false);

    std::vector<uint8_t> bytes(data, data + length);
    // An existing resource keeps its name; only its data is replaced.
    if (auto* r = fork.GetMutable(resType, resID)) {
        r->data = std::move(bytes);
    } else {
        std::string resName;
        if (name)
            resName.assign(reinterpret_cast<char const*>(name + 1), name[0]);
        if (fork.Add(resType, resID, name ? resName.c_str() : nullptr, std::move(bytes)) != noErr)
            return done(false);
    }
    return done(FSpWriteResourceFile(file, fork) == noErr);
}
