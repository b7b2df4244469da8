// Bounds of the forecast transfers, so a silent or endless service cannot hold the window.
#pragma once

#include <chrono>
#include <cstddef>

struct TransferLimits {
    // Bounds connecting and the answer's head together, and every wait for more body bytes.
    long socketTimeoutSeconds = 15;
    // A body that keeps trickling in is cut off after this long.
    std::chrono::milliseconds totalTime{30000};
    // Larger answers are not a forecast page or a weather picture.
    std::size_t pageBytes = std::size_t(4) << 20;
    std::size_t pictureBytes = std::size_t(2) << 20;
};

// The limits in force; tests shorten them to see a time-out without waiting for it.
TransferLimits& CurrentTransferLimits();

// Stops waiting for the running transfer at once and fails every later one quietly, without
// a message box, until ResumeTransfers: the window is closing and nobody wants the result.
void AbandonTransfers();
void ResumeTransfers();
bool TransfersAbandoned();

// Every transfer runs on a thread of its own. On the way out the program drops whatever those
// threads still do and gives them a moment to close their connections; being free of toolkit
// objects, a thread that is slower than that can safely be left to the end of the process.
void DropTransferThreads();
// Waits at most `limit` for the receiving threads to end; true when none is left.
bool WaitForTransferThreads(std::chrono::milliseconds limit);
