// The command loop: reads UCI and console commands and keeps the root
// position with its chain of states.
#pragma once

#include <sstream>

#include "core/position.h"

namespace UCI {

// Runs the loop until "quit" or the end of input; with command-line arguments
// it runs their joined text as a single command instead. Returns the exit
// status: failure when a command-line maintenance command failed.
int loop(int argc, char* argv[]);

// "ucinewgame" (also "Clear Hash" and start-up): forgets everything learnt,
// the table and the histories (Search::clear), scans the tablebase folders
// again and reloads the experience file when it has new entries.
void new_game();

// Handlers of single commands, given the rest of the command line. The
// benchmark replays its generated command list through them.
// False, with nothing done, when the word "name" does not come first.
bool setoption(std::istringstream& is);
// Colour-flips the root position onto a chain of states of its own.
void flip(Position& pos, StateListPtr& states);
// Sets the root position and its chain of states; a rejected FEN keeps both.
void position(Position& pos, std::istringstream& is, StateListPtr& states);
// Prints the evaluation breakdown of a private copy of the position.
void trace_eval(Position& pos);
// Starts a search of the root position (or a perft count) and returns at once.
void go(Position& pos, std::istringstream& is, StateListPtr& states);

}  // namespace UCI
