// What the game process hands to the preview at the end of a run, over a
// pipe: the files it had mapped, each picture's bytes, and a last record
// saying how it ended. Only a report that ends in that record, with every
// record whole, counts; anything else is a run that did not complete.
//
// The game process runs code we did not write. A module may close or reuse
// descriptors (the report then reopens the pipe through /proc, from a
// holder's end: the first process of the game process's namespace, or the
// preview without one), or fork (a copy never reports: only the process that
// started the run does). A module that forges a report on purpose can
// hand over pictures of its own making: the preview takes a picture only
// when it decodes as what was asked for (main.cpp), and no more can be
// checked of bytes made in a process that runs the module's code.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "picturekind.h"

// A file the game process had mapped (the plug-in, the modules, every
// library they need), as the system knows it.
struct MappedFile {
    uint64_t dev = 0, ino = 0;
    std::string path;
};


struct RunReport {
    int status = 0;                 // what the game process meant to exit with
    int gifFrames = 0;              // frames in the GIF
    bool summaryLost = false;       // writing the summary to stdout failed
    bool notKept = false;           // a setting chosen could not be kept by the host
    std::vector<MappedFile> mapped;
    std::string pictures[kPictureKinds];  // empty: none
};

// The game process's side, opened there at the start of its life.
class ReportChannel {
public:
    // `writeEnd` is the pipe's write end in the game process; `holderFd` an
    // end of the same pipe in process `holder` (its pid as /proc names it).
    void Open(int writeEnd, int holderFd, pid_t holder);
    // Sends the whole report; false when it could not be handed over.
    bool Send(const RunReport& report) const;

private:
    int writeEnd_ = -1, readEnd_ = -1;
    pid_t owner_ = 0, preview_ = 0;
    uint64_t dev_ = 0, ino_ = 0;  // the pipe, so that a reused number is noticed
};

// The files the calling process has mapped now, from /proc/self/maps,
// added to `files` (each once).
void AddMappedFiles(std::vector<MappedFile>& files);

// The preview's side: the bytes read from the pipe. False when they are not
// one whole report.
bool ParseReport(const std::string& bytes, RunReport& report);
