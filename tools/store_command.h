// velmor-protect store: shows the key store and converts it between its two
// kinds (bound to the login keyring, or protected by file permissions only).
#pragma once

// Runs the command with the arguments after "store"; returns the exit code.
int RunStoreCommand(int argc, char** argv);
