// Where a key store lives below the data home and what its files are
// called: the one place that knows them.
//
//   <data home>/velmor/                    the program's directory
//   <data home>/velmor/protect/            the store in use
//   <data home>/velmor/.protect-convert/   a conversion's work (or its leftovers)
//   <data home>/velmor/protect.set-aside-* stores a start over put aside
#pragma once

#include <string>

namespace storelayout {

constexpr const char* kAppName = "velmor";
constexpr const char* kStoreName = "protect";
constexpr const char* kConvertName = ".protect-convert";
constexpr const char* kSetAsidePrefix = "protect.set-aside-";

// The files of a store besides its key files (named by their ids in hex).
constexpr const char* kPreferredName = "preferred";
constexpr const char* kBindingName = "login-keyring";

// The paths of a store below `dataHome`.
struct Paths {
    std::string dataHome;
    std::string app;   // velmor/
    std::string store; // velmor/protect/
};

// The data home: XDG_DATA_HOME when it is absolute, else ~/.local/share
// (HOME, or the user's entry in the password database); empty when neither
// names a directory.
std::string DataHome();

// Whether DataHome() is `known` now. Reads the environment as DataHome does
// but makes no string, so that it costs little enough to ask at every use.
bool IsDataHome(const std::string& known);

inline Paths Below(const std::string& dataHome) {
    const std::string app = (dataHome == "/" ? "" : dataHome) + "/" + kAppName;
    return {dataHome, app, app + "/" + kStoreName};
}

} // namespace storelayout
