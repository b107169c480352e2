/*
 * Builds, copies and compares long-name locations; the FSSpec constructor keeps the folder and
 * volume, fills the name through GetLongName and ignores its result, and equality needs all three
 * fields equal.
 */
#include "filesystem/LongFSSpec.h"

#include "filesystem/FileSystemUtils.h"

CLongFSSpec::CLongFSSpec(FSSpec const& spec) : mDirID(spec.parID), mVRefNum(spec.vRefNum)
{
    (void)GetLongName(spec, mName);
}

CLongFSSpec& CLongFSSpec::operator=(CLongFSSpec const& other)
{
    if (this != &other) {
        mName = other.mName;
        mDirID = other.mDirID;
        mVRefNum = other.mVRefNum;
    }
    return *this;
}

bool CLongFSSpec::operator==(CLongFSSpec const& other) const
{
    return mName == other.mName && mDirID == other.mDirID && mVRefNum == other.mVRefNum;
}
