#pragma once
// Replacing an output file only once its new content is complete.
//
// Writing straight into the target cuts it to zero first: a write that fails
// half way (full disk, quota, a refused image) would leave a cut file and an
// earlier good file of that name would be lost. Instead the new content goes
// to a temporary file in the target's own folder (so the final rename stays
// on one file system and is atomic) and replaces the target only on commit.
//
// Use:
//   AtomicOutput out;
//   if (!out.begin(path)) ...                  // nothing was created
//   write through out.fd(), or let a library write to out.temp_path()
//   ok ? out.commit() : out.discard();         // commit may fail too
//
// An AtomicOutput destroyed without commit discards its temporary file.
// The temporary file exists from begin() on.

#include <cstdint>
#include <string>

class AtomicOutput {
public:
    AtomicOutput() = default;
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    // Creates the temporary file beside `target_path` and opens it for
    // writing. False, with error() set, when the target cannot be replaced:
    // its folder is missing or not writable, it is a folder, or it exists and
    // is not writable. The temporary name keeps the target's extension, so
    // writers that choose a format by extension still work on it.
    bool begin(const char* target_path);

    // The open descriptor of the temporary file; -1 before begin() or after
    // commit/discard.
    int fd() const { return nFd; }
    const std::string& temp_path() const { return szTempPath; }
    const std::string& target_path() const { return szTargetPath; }
    bool active() const { return bActive; }

    // Bytes currently in the temporary file, or -1 when it cannot be told.
    int64_t temp_size() const;

    // Flushes the temporary file to disk, closes it and renames it over the
    // target. False, with error() set and the temporary file removed, when
    // any of these fails; the target is then as it was before begin().
    bool commit();
    // Closes and removes the temporary file; the target is left untouched.
    void discard();

    // errno of the last failure, 0 when none.
    int error() const { return nError; }

private:
    bool resolve_target(const char* target_path);
    bool check_target_replaceable();
    bool create_temp_file();
    void apply_target_mode();
    bool close_descriptor();
    void fail(int err);

    std::string szTargetPath; // the file finally replaced (symbolic links followed)
    std::string szTempPath;
    int nFd = -1;
    bool bActive = false;
    bool bTargetExisted = false;
    unsigned nTargetMode = 0;
    int nError = 0;
};
