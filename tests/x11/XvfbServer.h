#pragma once
// An X server of the test run's own: Xvfb on a display number it picks itself (-displayfd),
// with a screen the size of a desktop, ended with the run. Optionally a window manager on it.
#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

class XvfbServer {
public:
    XvfbServer() = default;
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer() {
        stop(m_wm);
        stop(m_server);
    }

    // Starts the server; false with the reason when it cannot.
    bool Start(QString* why) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return fail(why, QStringLiteral("no pipe for Xvfb's display number"));
        const std::string fd = std::to_string(fds[1]);
        m_server = spawn({"Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-screen", "0", "1600x1000x24"}, fds[1]);
        close(fds[1]);
        if (m_server < 0) {
            close(fds[0]);
            return fail(why, QStringLiteral("Xvfb could not be started"));
        }
        // The server writes its display number once it listens.
        std::string number;
        for (pollfd p{fds[0], POLLIN, 0}; poll(&p, 1, 15000) > 0;) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            stop(m_server);
            return fail(why, QStringLiteral("Xvfb did not start (is the xvfb package installed?)"));
        }
        m_display = QStringLiteral(":") + QString::fromStdString(number);
        return true;
    }

    // Starts `command` as the window manager of this display; false when it cannot be run.
    bool StartWindowManager(const QByteArray& command) {
        const QByteArray old = qgetenv("DISPLAY");
        qputenv("DISPLAY", m_display.toLocal8Bit());
        m_wm = spawn({command.toStdString()}, -1);
        qputenv("DISPLAY", old);
        return m_wm > 0;
    }

    QString Display() const { return m_display; }

private:
    static bool fail(QString* why, const QString& text) {
        if (why) *why = text;
        return false;
    }

    // Runs `args` with its output dropped, `keep` left open in it; ends with this process.
    static pid_t spawn(const std::vector<std::string>& args, int keep) {
        const pid_t pid = fork();
        if (pid != 0) return pid;
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (keep >= 0) fcntl(keep, F_SETFD, 0);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }

    static void stop(pid_t& pid) {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }

    pid_t m_server = -1;
    pid_t m_wm = -1;
    QString m_display;
};
