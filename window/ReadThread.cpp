#include "window/ReadThread.h"

#include <exception>
#include <optional>
#include <utility>

#include "card/Read.h"

namespace tavrin {

ReadThread::ReadThread(std::string reader_name, QObject* parent)
    : QThread(parent), reader_name_(std::move(reader_name)) {}

void ReadThread::run() {
    QString error;
    try {
        emit succeeded(mykad::read_mykad_from_reader(std::nullopt, reader_name_));
        return;
    } catch (const std::exception& failure) {
        error = QString::fromStdString(failure.what());
    } catch (...) {
        error = QStringLiteral("The read failed for an unknown reason.");
    }
    emit failed(error);
}

}  // namespace tavrin
