// shuffle: which pictures have been shown, kept across runs and restarts in a small state file,
// so that no picture comes again before every picture of the list has been shown.
#pragma once

#include <string>
#include <vector>

#include "platform/text.h"

namespace kolamo {

struct Kolamo;

// The state file of these picture folders (the path= values as given, or the program folder)
// inside `stateFolder`; empty without a state folder.
Text shuffleStateFile(TextView stateFolder, char16_t separator, const std::vector<Text>& roots);

// The file's text for the paths of the pictures shown (as the OS names them), and back; a text
// that is not such a file gives nothing, a line that is not a path is passed over.
std::string shuffleStateText(const std::vector<std::string>& shown);
std::vector<std::string> shownInShuffleState(std::string_view text, bool& ours);

// Marks the listed pictures that the state file names as used; once every one has been shown
// (or none is listed), all are clear again for a new round. Prints what it found.
void loadShuffleState(Kolamo& k);

// Writes the used pictures to the state file, atomically; a failure is a warning.
void saveShuffleState(Kolamo& k);

}  // namespace kolamo
