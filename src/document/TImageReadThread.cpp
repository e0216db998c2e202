#include "TImageReadThread.h"

#include "imaging/io/TImageEnIO.h"

#include <new>

TImageReadThread::TImageReadThread(const QString& file) : TThread(true), File(file) {}

TImageReadThread::~TImageReadThread() {
    Terminate();
    WaitFor();
}

void TImageReadThread::Execute() {
    NameThreadForDebugging(QStringLiteral("ReadThread"));
    try {
        TImageEnIO io(&Image);
        io.OnProgress = [this](int percent) { Progress = percent; };
        // Terminate() (a Cancel, or the owner going away) ends the read where the reader can.
        io.StopRequested = [this] { return Terminated(); };
        Ok = io.LoadFromFile(File, 0);
        if (!Ok) Error = io.LastError();
    } catch (const std::bad_alloc&) {
        Ok = false;
        Error = QStringLiteral("Not enough memory to read %1").arg(File);
    } catch (...) {
        Ok = false;
        Error = QStringLiteral("Cannot read %1").arg(File);
    }
}
