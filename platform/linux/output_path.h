// The output file's path followed to the file it names, for the writing in
// output_file.cpp: the path is walked a part at a time without following a
// link on the way (a link is checked, then followed by hand), and a link in
// a sticky folder that everyone may write to (/tmp) is followed only when it
// belongs to the caller or to the folder's owner.
#pragma once

#include "platform/linux/file_descriptor.h"
#include "platform/problem.h"

#include <string>

#include <sys/stat.h>

namespace outputfile {

// The file a path names once symbolic links are followed: its folder, held
// open so that nothing can move it between the checks and the rename, the
// folder's name for messages, the file's name in it, and what is there now.
struct Target {
    FileDescriptor folder;
    std::string folderName;
    std::string name;
    bool exists = false;
    struct stat info {};
};

// The message that the output file `path` cannot be written, for the
// system's reason `code`.
Problem CannotWrite(const std::string& path, int code);

// Finds the file `path` names, following its links by the rule above, into
// `target`. True when the file is new or a regular file its caller may write
// to; otherwise false, with `error` naming the path and the reason.
bool Resolve(const std::string& path, Target& target, Problem& error);

} // namespace outputfile
