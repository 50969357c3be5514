/*
 * Creates temporary folders and files and ties their removal to the owning object. A non-empty
 * path_ means there is a name to remove, so clearing it is how both classes give up that duty.
 * Each Create first drops what the object held and stores the new path only after the system call
 * has succeeded.
 */
#include <arckit/platform/PrivateTemp.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

namespace arckit {

namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

std::string InFolder(const std::string& folder, const std::string& leaf) {
    return !folder.empty() && folder.back() == '/' ? folder + leaf : folder + "/" + leaf;
}

}  // namespace

// ---- TPrivateFolder ----

TPrivateFolder::~TPrivateFolder() { Remove(); }

std::error_code TPrivateFolder::Create(const std::string& parent, const std::string& prefix) {
    Remove();
    std::string pattern = InFolder(parent, prefix + "XXXXXX");
    // mkdtemp writes the chosen name over the X's in pattern, which therefore has to be a writable
    // copy.
    if (!::mkdtemp(pattern.data())) return LastError();
    path_ = std::move(pattern);
    return {};
}

// With path_ emptied, the destructor's Remove finds nothing to do.
std::string TPrivateFolder::Release() { return std::exchange(path_, {}); }

void TPrivateFolder::Remove() {
    if (path_.empty()) return;
    std::error_code ignored;  // what cannot be removed is left; the owner has nothing to do about it
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
}

// ---- TPrivateFile ----

TPrivateFile::~TPrivateFile() { Unlink(); }

std::error_code TPrivateFile::Create(const std::string& folder, const std::string& prefix) {
    Unlink();
    fd_.Reset();
    std::string pattern = InFolder(folder, prefix + "XXXXXX");
    fd_.Reset(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd_.Valid()) return LastError();
    path_ = std::move(pattern);
    return {};
}

std::error_code TPrivateFile::CreateUnnamed(const std::string& folder, const std::string& prefix) {
    Unlink();
    fd_.Reset(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd_.Valid()) return {};
    // A file system without O_TMPFILE: a name of our own, removed at once.
    if (const std::error_code e = Create(folder, prefix)) return e;
    // The open descriptor keeps the file's contents alive after its name is gone.
    Unlink();
    return {};
}

std::error_code TPrivateFile::Close() {
    if (!fd_.Valid()) return {};
    // Ownership is given up before closing, so fd_ does not close the same number again, even when
    // close reports an error.
    if (::close(fd_.Release()) != 0) return LastError();
    return {};
}

std::string TPrivateFile::Keep() { return std::exchange(path_, {}); }

void TPrivateFile::Unlink() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

}  // namespace arckit
