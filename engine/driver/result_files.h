#pragma once
// The files of one run and how they reach their names. Every file is written
// under a temporary name in the output folder and all of them are put in
// place together once every write has succeeded, so a run that fails or is
// interrupted (SIGINT, SIGTERM, SIGHUP) leaves each earlier file of the same
// output prefix byte for byte as it was, and a folder never holds the files
// of two runs. While a run lasts it holds an advisory lock beside its
// results: a second engine with the same output prefix is refused at its
// start instead of splicing its files into the first one's.
//
// The result names, in the order they are put in place, and the names of
// the temporaries and the lock are the run's contract (io/run_contract.h).

#include <string>
#include <vector>

#include "base/output_file.h"
#include "io/run_contract.h"

class ResultFiles {
public:
    // Checks that the output folder exists and is writable, takes the lock
    // of the output prefix, and removes temporaries that killed engines left
    // for this prefix. From here on a fatal error or one of the three
    // signals removes this run's temporaries and its lock before the process
    // ends. Failures end the run (CheckOutputFolder, LockOutputPrefix).
    explicit ResultFiles(const std::string &outputPrefix);
    // A run that returns without putting its files in place leaves nothing.
    ~ResultFiles();
    ResultFiles(const ResultFiles &) = delete;
    ResultFiles &operator=(const ResultFiles &) = delete;

    // A new temporary for output prefix + suffix, created exclusively (a
    // link at any name is never followed), shown under the final name. A
    // file that cannot be created ends the run with
    // "Cannot open file " + final name + " - " + routine.
    OutputTarget Create(const std::string &suffix, const std::string &routine);

    // The same for a result the run can do without (a chart): fd -1 when the
    // file cannot be created. notice is the line to give if the result,
    // made, still cannot be put in place.
    OutputTarget CreateOptional(const std::string &suffix, const std::string &notice);

    // The result for suffix could not be made: its temporary goes, and an
    // earlier file of that name is removed when the others are put in
    // place, so the folder holds no result of an older run.
    void Drop(const std::string &suffix);

    // Where the bytes for suffix are while the run lasts.
    std::string TemporaryPath(const std::string &suffix) const;

    // Puts every created file in place in the order of kResultFiles and
    // releases the lock. A signal that arrives meanwhile is held back until
    // all files are in place.
    void PutInPlace();

    // The output folder as the run checked it ("." for the current folder).
    const std::string &Folder() const { return folder_; }

private:
    struct Entry {
        std::string suffix;
        std::string temporary;  // empty once dropped
        std::string notice;     // non-empty: optional, with the line for a failed rename
    };
    Entry *Find(const std::string &suffix);
    const Entry *Find(const std::string &suffix) const;
    OutputTarget Open(const std::string &suffix, const std::string &routine, bool optional,
                      const std::string &notice);

    std::string prefix_, folder_, base_;
    std::vector<Entry> entries_;
    bool done_ = false;
};

// The output folder of an output prefix and the name part the result names
// start with: "out/data.txt" -> ("out", "data.txt"), "data.txt" -> (".",
// "data.txt"), "/data.txt" -> ("/", "data.txt").
std::pair<std::string, std::string> SplitOutputPrefix(const std::string &outputPrefix);
