#pragma once
// An observable text value: the window's status, reader choice and field contents are held in
// these, and every widget bound to one shows what it holds.

#include <QObject>
#include <QString>

namespace tavrin {

/// A text value that tells its bound widgets whenever it is set.
class TextVar : public QObject {
    Q_OBJECT

  public:
    explicit TextVar(QString value = {}) : value_(std::move(value)) {}

    /// The text held now.
    const QString& get() const { return value_; }

    /// Stores `value` and tells every bound widget, also when the value is unchanged: a widget
    /// that drifted from it (a drop-down rebuilt underneath) is put back in step.
    void set(const QString& value) {
        value_ = value;
        emit changed(value_);
    }

  signals:
    /// Emitted by every set().
    void changed(const QString& value);

  private:
    QString value_;
};

}  // namespace tavrin
