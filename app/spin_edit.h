#pragma once
#include <QAbstractSpinBox>

namespace tavrel {

// A whole-number field with arrows. While the user types, the value is the number in the text
// exactly as typed, in range or not; leaving the field or using an arrow pulls it into the range.
// A text that is not a whole number counts as the minimum.
class TSpinEdit : public QAbstractSpinBox {
  Q_OBJECT
 public:
  TSpinEdit(int minValue, int maxValue, int value, QWidget* parent = nullptr);

  int MinValue() const { return minValue_; }
  int MaxValue() const { return maxValue_; }
  int Value() const;
  // Sets the value, pulled into the range.
  void SetValue(int value);

  void stepBy(int steps) override;
  QValidator::State validate(QString& input, int& pos) const override;
  QSize sizeHint() const override;

 signals:
  // The text changed: by typing, an arrow or SetValue.
  void Changed();

 protected:
  StepEnabled stepEnabled() const override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int Clamp(int value) const;
  int minValue_;
  int maxValue_;
};

}  // namespace tavrel
