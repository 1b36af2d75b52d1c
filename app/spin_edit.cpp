/*
 * Keeps a whole number purely as the text of the line edit, with no separate copy that could
 * disagree with it. Value parses that text whenever asked, and SetValue writes a clamped number
 * back. Typing is filtered only for its form; arrows and leaving the field go through SetValue to
 * enforce the range.
 */
#include "app/spin_edit.h"

#include <QLineEdit>
#include <QRegularExpression>

#include <algorithm>

namespace tavrel {

TSpinEdit::TSpinEdit(int minValue, int maxValue, int value, QWidget* parent)
    : QAbstractSpinBox(parent), minValue_(minValue), maxValue_(maxValue) {
  setKeyboardTracking(true);
  setAccelerated(true);
  SetValue(value);
  // Connected after the first SetValue, so the initial text emits no Changed.
  connect(lineEdit(), &QLineEdit::textChanged, this, &TSpinEdit::Changed);
}

int TSpinEdit::Value() const {
  bool ok = false;
  int value = lineEdit()->text().trimmed().toInt(&ok, 10);
  return ok ? value : minValue_;
}

int TSpinEdit::Clamp(int value) const { return std::clamp(value, minValue_, maxValue_); }

void TSpinEdit::SetValue(int value) {
  QString text = QString::number(Clamp(value));
  // Setting an equal text again would move the cursor and clear the undo history.
  if (lineEdit()->text() != text) lineEdit()->setText(text);
}

void TSpinEdit::stepBy(int steps) {
  // Step from the value as typed, in 64 bits so that a huge typed number cannot wrap.
  long long next = static_cast<long long>(Value()) + steps;
  SetValue(static_cast<int>(std::clamp<long long>(next, minValue_, maxValue_)));
  selectAll();
}

QValidator::State TSpinEdit::validate(QString& input, int&) const {
  // Digits are optional, so that an empty field or a lone sign can exist while a number is being
  // typed.
  static const QRegularExpression digits(QStringLiteral("^\\s*[+-]?\\d{0,10}$"));
  return digits.match(input).hasMatch() ? QValidator::Acceptable : QValidator::Invalid;
}

QSize TSpinEdit::sizeHint() const {
  QSize size = QAbstractSpinBox::sizeHint();
  int digits = QString::number(maxValue_).size() + 1;
  size.setWidth(fontMetrics().horizontalAdvance(QString(digits, QLatin1Char('0'))) + 32);
  return size;
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const {
  // Both arrows stay enabled at the limits, where stepBy clamps a step further out back to the
  // limit.
  return StepUpEnabled | StepDownEnabled;
}

void TSpinEdit::focusOutEvent(QFocusEvent* event) {
  int value = Value();
  // Only an out-of-range value is rewritten; "007" in a field from 0 to 59 keeps its spelling.
  if (Clamp(value) != value) SetValue(value);
  QAbstractSpinBox::focusOutEvent(event);
}

}  // namespace tavrel
