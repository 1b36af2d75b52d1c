// The conversion's text lines on standard output (file descriptor 1).
#include <cerrno>
#include <csignal>
#include <ctime>

#include <pthread.h>
#include <unistd.h>

#include "jpegconv/conversion.h"

namespace tavrel {

namespace {

// Writes all of Data to descriptor 1 or fails the conversion. A reader that has gone away must
// fail the write, not end the program, so SIGPIPE is held back meanwhile and a signal that the
// write raised is taken off again.
void Deliver(j_common_ptr Object, const char* Data, std::size_t Length) {
    sigset_t pipeOnly;
    sigset_t previousMask;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previousMask);
    sigset_t pending;
    sigpending(&pending);
    const bool pipeSignalWaiting = sigismember(&pending, SIGPIPE) == 1;

    bool failed = false;
    bool brokenPipe = false;
    while (Length > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, Data, Length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            failed = true;
            brokenPipe = written < 0 && errno == EPIPE;
            break;
        }
        Data += written;
        Length -= static_cast<std::size_t>(written);
    }
    if (brokenPipe && !pipeSignalWaiting) {
        const timespec noWait{};
        sigtimedwait(&pipeOnly, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    if (failed)
        FailConversion(Object, MsgStandardOutputError);
}

void FlushLine(j_common_ptr Object) {
    OutputLine& line = JobOf(Object).Line;
    const std::size_t length = line.Length;
    line.Length = 0;
    Deliver(Object, line.Text, length);
}

} // namespace

void WriteOutputChar(j_common_ptr Object, char C) {
    OutputLine& line = JobOf(Object).Line;
    if (line.Length == sizeof line.Text)
        FlushLine(Object);
    line.Text[line.Length++] = C;
}

void WriteOutputText(j_common_ptr Object, const char* Text) {
    for (; *Text != '\0'; ++Text)
        WriteOutputChar(Object, *Text);
}

void EndOutputLine(j_common_ptr Object) {
    WriteOutputChar(Object, '\n');
    FlushLine(Object);
}

void WriteOutputLine(j_common_ptr Object, const char* Text) {
    WriteOutputText(Object, Text);
    EndOutputLine(Object);
}

void WriteCantOpen(j_common_ptr Object, const char* Path) {
    WriteOutputText(Object, JobOf(Object).ProgramName);
    WriteOutputText(Object, ": can't open ");
    WriteOutputText(Object, Path);
    EndOutputLine(Object);
}

} // namespace tavrel
