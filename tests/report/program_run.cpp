// posix_spawn with both output streams on pipes, read together with poll so
// that neither can fill up and stall the program.
#include "program_run.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>

// Builds the child's environment from this process's own, starts the program with its output on
// two pipes, gathers both until they close, and then collects the exit code. The order matters:
// the optional callback runs before any output is read, and waitpid comes after the reading, so a
// program with much to write can finish. The exit code stays -1 unless the program started and
// exited by itself.
extern char** environ;

namespace report_test {

ProgramResult RunProgram(const std::vector<std::string>& arguments, const Environment& environment,
                         const std::function<void(int pid)>& whileRunning) {
    ProgramResult result;
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        bool replaced = false;
        for (const auto& [key, value] : environment) replaced = replaced || key == name;
        if (!replaced) variables.push_back(variable);
    }
    for (const auto& [key, value] : environment) {
        if (!value.empty()) variables.push_back(key + "=" + value);
    }
    // These arrays point into the strings of arguments and variables, so neither vector may change
    // before the spawn. Both end with a null pointer, as exec requires.
    std::vector<char*> argv, envp;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (const std::string& variable : variables)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);

    std::array<int, 2> outPipe{}, errPipe{};
    if (pipe(outPipe.data()) != 0 || pipe(errPipe.data()) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With an empty standard input the program cannot wait for the terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", 0, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so the first argument must be a path, and it returns its
    // error instead of setting errno.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a write end, the pipe would never report end of file and the loop
    // below would not finish.
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned == 0 && whileRunning) whileRunning(pid);
    std::array<pollfd, 2> streams = {pollfd{outPipe[0], POLLIN, 0}, pollfd{errPipe[0], POLLIN, 0}};
    std::array<std::string*, 2> sinks = {&result.out, &result.err};
    int open = spawned == 0 ? 2 : 0;
    while (open > 0 && poll(streams.data(), streams.size(), -1) > 0) {
        for (std::size_t i = 0; i < streams.size(); ++i) {
            // poll skips a negative descriptor, which is how a finished stream drops out. A
            // hang-up without data also gets to read, which then returns 0 and closes the stream.
            if (streams[i].fd < 0 || streams[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(streams[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                close(streams[i].fd);
                streams[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& stream : streams) {
        if (stream.fd >= 0) close(stream.fd);
    }
    int status = 0;
    // A program ended by a signal fails WIFEXITED and keeps -1.
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

}  // namespace report_test
