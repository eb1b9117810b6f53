/*
 * Turns Ctrl-C, and SIGTERM where it exists, into a flag that long runs poll. The handler only
 * stores the flag; the exception is thrown later, from ordinary code, by ThrowIfInterrupted.
 * Nothing here clears the flag, so every later poll throws too.
 */
#include "Interrupt.h"

#include <csignal>
#include <string>

#include "Errors.h"

namespace corvid {

namespace {
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) {
  g_interrupted = 1;
}
}  // namespace

void InstallInterruptHandler() {
  std::signal(SIGINT, OnInterrupt);
#ifdef SIGTERM
  std::signal(SIGTERM, OnInterrupt);
#endif
}

bool Interrupted() {
  return g_interrupted != 0;
}

void ThrowIfInterrupted(const char* whatIsDropped) {
  if (g_interrupted)
    Fail(std::string("interrupted: ") + whatIsDropped);
}

void ThrowIfInterrupted(const std::string& whatIsDropped) {
  ThrowIfInterrupted(whatIsDropped.c_str());
}

std::string StoppedRun(bool setsLandWhole, std::size_t done, std::size_t total, const char* verb,
                       const char* none) {
  // The count is left out because a dropped set leaves none of its files behind.
  if (setsLandWhole)
    return none;
  return std::to_string(done) + " of " + std::to_string(total) + " files were " + verb +
         " (this server takes each file on its own)";
}

}  // namespace corvid
