// The preview's side of the game process: starting it, passing interrupts
// on, reading its report, and ending whatever it left running.
//
// Signals. INT, TERM and HUP are blocked in the preview for its whole life
// and taken only while it waits for the game process, so none is lost in a
// gap and none reaches a process that is gone. The first is passed on to
// the game process; a second, or five seconds after the first without an
// end, ends it by SIGKILL. A signal that was ignored when the preview
// started (nohup) stays ignored, in both processes.
//
// Descendants. The preview is a child subreaper: whatever a module starts
// (even after setsid or a double fork) stays its descendant, and is ended
// by SIGKILL when the game process has ended.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

struct GameEnd {
    int status = 0;           // as waitpid gave it
    std::string report;       // every byte the game process handed over
    int interrupt = 0;        // the first INT, TERM or HUP the preview received; 0: none
    bool killed = false;      // the preview ended the game process by SIGKILL after an interrupt
    int descendantsEnded = 0; // processes still running after it, ended by SIGKILL
};

// Prepares the preview's signals and makes it a subreaper; once, at start.
void TakeOverSignals();

// Runs `game` in a child process, its report channel open, and waits for
// it. `game` gets the pipe's write end and the preview's read end, and
// returns the exit status; it must not return otherwise. False, with
// `error`, when the process could not be started.
bool RunGameProcess(const std::function<int(int writeEnd, int readEnd)>& game, GameEnd& end, std::string& error);

// An interrupt that has arrived since the game process ended (taken now,
// without waiting); 0: none.
int PendingInterrupt();

// Ends the preview by `signal`, as the interrupt asked, its handler undone.
[[noreturn]] void EndBySignal(int signal);
