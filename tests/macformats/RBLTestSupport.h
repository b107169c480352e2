// Helpers of the RBL tests: a scratch folder, the log collected, and a
// receiver that keeps what the reader hands over and builds forks from it.
#pragma once

#include "foundation/Log.h"
#include "ScratchFolder.h"
#include "macformats/RBLReader.h"
#include "platform/MacFiles.h"
#include "macformats/RBLWriter.h"
#include "platform/ResourceFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace rbltest {

class ScratchDir {
public:
    ScratchDir() : mFolder("fwrbl") {}
    std::string const& Path() const { return mFolder.Path(); }
    std::string operator/(std::string const& rel) const { return mFolder / rel; }

private:
    fwtest::CScratchFolder mFolder;
};

struct SGot {
    short side;
    uint8_t attributes;
    std::vector<uint8_t> data;
    OSType type;
    int16_t id;
    std::string name;
};

class CCollector : public CRBLReceiver {
public:
    bool SetTypeCreator(short side, OSType type, OSType creator) override
    {
        typeCreators.push_back({side, type, creator});
        return true;
    }
    bool AddResource(short side, uint8_t attributes, std::vector<uint8_t>&& data, OSType type, int16_t id,
                     unsigned char const* name) override
    {
        got.push_back({side, attributes, std::move(data), type, id, std::string((char const*)name + 1, name[0])});
        return true;
    }
    // The fork of one side of the merge: the working copy's (side 1 and 2) or
    // the repository's (side 0 and 2). An empty name is "no name".
    CResourceFile Fork(bool local = true) const
    {
        CResourceFile rf;
        for (auto const& g : got) {
            if (g.side != rcvNoConflict && (g.side == rcvConflictLocal) != local)
                continue;
            EXPECT_EQ(noErr, rf.Add(g.type, g.id, g.name.empty() ? nullptr : g.name.c_str(), g.data, g.attributes));
        }
        return rf;
    }
    struct STC {
        short side;
        OSType type, creator;
    };
    std::vector<STC> typeCreators;
    std::vector<SGot> got;
};

inline bool operator==(SGot const& a, SGot const& b)
{
    return a.side == b.side && a.attributes == b.attributes && a.data == b.data && a.type == b.type && a.id == b.id &&
           a.name == b.name;
}

// The log goes into a console of the test's own.
class LogFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        mOld = gConsoleP;
        gConsoleP = &mConsole;
    }
    void TearDown() override { gConsoleP = mOld; }
    // The entries at a level (all levels with -1), one per line.
    std::string Logged(short level = -1, unsigned long from = 0) const
    {
        std::string out;
        for (unsigned long i = from; i < mConsole.Count(); ++i) {
            short l = 0;
            mConsole.AskEntry(i, &l);
            if (level < 0 || l == level)
                out += mConsole.EntryText(i) + "\n";
        }
        return out;
    }
    CConsole mConsole{100000};
    CConsole* mOld = nullptr;
};

inline std::string Str(std::vector<uint8_t> const& v)
{
    return std::string(v.begin(), v.end());
}
inline std::vector<uint8_t> Bytes(std::string const& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Runs a shell command; its output (stderr too) and its status.
inline std::string Shell(std::string const& cmd, int* status)
{
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    *status = pclose(p);
    return out;
}

inline bool HaveCvs()
{
    int status = -1;
    Shell("cvs --version", &status);
    return status == 0;
}

inline void WriteText(std::string const& path, std::string const& text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

inline std::string ReadText(std::string const& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline std::string Encode(CResourceFile const& fork, OSType type = FourCC("rsrc"), OSType creator = FourCC("RSED"))
{
    CRBLWriter writer("f.rsrc");
    EXPECT_TRUE(writer.Encode(type, creator, fork));
    return writer.Text();
}

// A scratch folder with a cvs repository "repo" in it, and the cvs command
// line client run in folders below it (the second user of the merge tests).
class CvsFixture : public LogFixture {
protected:
    // Runs cvs on the scratch repository in a folder of the scratch folder.
    std::string Cvs(std::string const& in, std::string const& args, int expect = 0)
    {
        int status = -1;
        std::string out = Shell("cd '" + mDir / in + "' && cvs -f -q -d '" + mDir / "repo" + "' " + args, &status);
        EXPECT_EQ(expect, status) << args << "\n" << out;
        return out;
    }
    ScratchDir mDir;
};

} // namespace rbltest
