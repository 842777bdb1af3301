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
// Descendants. Where the kernel allows it (a PID namespace; for a plain
// user within a user namespace of its own), the game process runs below a small
// first process of the preview's own, pid 1 of a new PID namespace: when
// the game process has ended, that first process ends, and the kernel ends
// everything in the namespace with it, whatever a module started (after
// setsid, a double fork, a leader whose threads run, a process that forks
// and ends its parent over and over). The game process is not that first
// process: pid 1 ignores every signal it has no handler for, and the game
// process has SIGPIPE and the interrupts as a plain process has them. The
// first process dies with the preview (PR_SET_PDEATHSIG), and the namespace
// with it.
// Where no namespace is allowed, the preview is a child subreaper and ends
// what is left by scans of /proc until two in a row find nothing: best
// effort, said once, since a process that forks fast enough escapes it.
// The environment variable VARDSNOW_PREVIEW_NO_NAMESPACE=1 asks for that
// fallback (for its tests).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

struct GameEnd {
    int status = 0;           // the game process's own end, as waitpid gave it
    std::string report;       // every byte the game process handed over
    int interrupt = 0;        // the first INT, TERM or HUP the preview received; 0: none
    bool killed = false;      // the preview ended the game process by SIGKILL after an interrupt
    int descendantsEnded = 0; // processes still running after it, ended by SIGKILL
    bool inNamespace = false; // it ran in a PID namespace of its own
    std::string noNamespace;  // why not, when it did not
};

// Prepares the preview's signals and makes it a subreaper; once, at start.
void TakeOverSignals();

// Catches `signal` with `handler` unless it is ignored (under nohup it stays
// ignored), without SA_RESTART, so a wait it interrupts returns at once;
// true when it is caught.
bool CatchUnlessIgnored(int signal, void (*handler)(int));

// Runs `game` in a process of its own (a child, or the child of the
// namespace's first process), its report channel open, and waits for it.
// `game` gets the pipe's write end, and a process and a descriptor of it
// through which the pipe can be opened again (/proc/PID/fd/FD) when a
// module has closed the game process's own; it returns the exit status and
// must not return otherwise. False, with `error`, when the process could
// not be started.
bool RunGameProcess(const std::function<int(int writeEnd, pid_t holder, int holderFd)>& game, GameEnd& end,
                    std::string& error);

// An interrupt that has arrived since the game process ended (taken now,
// without waiting); 0: none.
int PendingInterrupt();

// Ends every process still below this one by SIGKILL, until two scans of
// /proc in a row find none (within a few seconds; best effort); how many
// there were.
int EndDescendants();

// Ends the preview by `signal`, as the interrupt asked, its handler undone.
[[noreturn]] void EndBySignal(int signal);
