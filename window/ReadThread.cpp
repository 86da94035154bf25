#include "window/ReadThread.h"

#include <exception>
#include <optional>
#include <utility>

#include "card/MyKadError.h"
#include "card/Read.h"
#include "window/Hints.h"

namespace tavrin {

ReadThread::ReadThread(std::string reader_name, QObject* parent)
    : QThread(parent), reader_name_(std::move(reader_name)) {}

void ReadThread::run() {
    QString error;
    try {
        emit succeeded(mykad::read_mykad_from_reader(std::nullopt, reader_name_));
        return;
    } catch (const mykad::MyKadError& failure) {
        error = with_hint(QString::fromStdString(failure.what()), failure.cause());
    } catch (const std::exception& failure) {
        error = QString::fromStdString(failure.what());
    } catch (...) {
        error = QStringLiteral("The read failed for an unknown reason.");
    }
    emit failed(error);
}

}  // namespace tavrin
