/*
 * Runs one blocking card read on a worker thread and turns its outcome into signals. Files are
 * relayed while read_card_from_reader is still running; afterwards run() ends with succeeded, or
 * turns the exception into a ReadFailure and emits failed.
 */
#include "window/ReadThread.h"

#include <exception>
#include <optional>
#include <utility>

#include "card/MyKadError.h"
#include "card/Read.h"
#include "window/WindowHints.h"

namespace tavrin {

ReadThread::ReadThread(std::string reader_name, mykad::ReadOrder order, QObject* parent)
    : QThread(parent), reader_name_(std::move(reader_name)), order_(order) {}

namespace {

// Hands each file of the read to the window as it comes in.
class FileRelay final : public mykad::ReadObserver {
  public:
    explicit FileRelay(ReadThread& thread) : thread_(thread) {}

    void on_file(mykad::JpnFile file, const mykad::MyKadData& so_far) override {
        emit thread_.file_read(file, so_far);
    }

  private:
    ReadThread& thread_;
};

}  // namespace

void ReadThread::run() {
    ReadFailure failure;
    try {
        FileRelay relay(*this);
        mykad::ReadRequest request;
        request.order = order_;
        emit succeeded(mykad::read_card_from_reader(reader_name_, request, &relay));
        return;
    } catch (const mykad::MyKadError& error) {
        failure = failure_of(error);
    } catch (const std::exception& error) {
        // Clears the default wording a ReadFailure starts with, so that the exception's own
        // message stands in its place. MyKadError has to be caught first, or its mapping through
        // failure_of could be bypassed here.
        failure.text = nullptr;
        failure.message = QString::fromStdString(error.what());
    } catch (...) {
        // UNKNOWN_FAILURE, as a ReadFailure starts.
    }
    emit failed(failure);
}

}  // namespace tavrin
