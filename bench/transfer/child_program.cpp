// Spawning, feeding and waiting for a program; see child_program.h.
#include "child_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

// Starts a program with its output sent to a file, feeds it any input through a pipe and waits for
// it to end. The clock runs from just before the spawn until waitpid returns. Status stays -1
// unless the program exited by itself, so callers test it before they use the time.
extern char** environ;

namespace bench_transfer {

ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& outputPath,
                      const std::string& input) {
    ProgramRun run;
    int inputFds[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the child, apart from the copy made on its
    // standard input. A write end left open there would keep the child from seeing the end of its
    // input.
    if (!input.empty() && pipe2(inputFds, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (inputFds[0] >= 0) posix_spawn_file_actions_adddup2(&actions, inputFds[0], STDIN_FILENO);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (inputFds[0] >= 0) {
        close(inputFds[0]);
        // The input is a line or two: it fits the pipe, so writing cannot block.
        if (rc == 0 && write(inputFds[1], input.data(), input.size()) < 0) rc = -1;
        close(inputFds[1]);
    }
    // With a pid the child exists and must be waited for, even when writing its input failed.
    if (rc != 0 && pid <= 0) return run;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc == 0 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

}  // namespace bench_transfer
