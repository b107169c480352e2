#pragma once
// A scratch folder for one test: made with mkdtemp under TMPDIR (else /tmp)
// and removed with everything in it when the object goes, so also when a
// failed assertion ends the test early. Folders and files a test made
// read-only are opened up before the removal.

#include <string>
#include <string_view>

namespace fwtest {

class CScratchFolder {
public:
    // `prefix` names the folder ("<prefix>-XXXXXX"); `base` is the folder to
    // make it in, TMPDIR when empty. Check Ok().
    explicit CScratchFolder(std::string_view prefix = "fw", std::string const& base = {});
    ~CScratchFolder();
    CScratchFolder(CScratchFolder const&) = delete;
    CScratchFolder& operator=(CScratchFolder const&) = delete;

    bool Ok() const { return !mPath.empty(); }
    std::string const& Path() const { return mPath; }
    std::string operator/(std::string const& rel) const { return mPath + "/" + rel; }

private:
    std::string mPath;
};

} // namespace fwtest
