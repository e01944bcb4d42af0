#pragma once
// The request that every running tray updater of the product answers by exiting: a named
// event in the global namespace, so that the trays of every session see it. The uninstall
// creates it, set, before it removes anything and holds it to its end; each tray looks for it
// once a second. A tray whose setup-interface library is gone (the product was removed
// without it) exits quietly as well.
namespace vpu {

const char kTrayQuitEvent[] = "Global\\Corvane PDA Edition Updater Quit";
const unsigned kTrayQuitPollMs = 1000;
// How long the uninstall waits for the trays to end; a tray still running after that keeps
// its files, which are then removed at the next restart.
const unsigned kTrayQuitWaitMs = 10000;
// Looks in a row that find the library missing before the tray takes the product for gone
// (a replacement of the library by renaming leaves no gap, but a copy over it may).
const unsigned kLibraryGoneLooks = 3;

}  // namespace vpu
