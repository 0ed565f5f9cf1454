// The arithmetic questions: four candidate answers from 0 to 20 carried by four saucers, exactly
// one right, and the operands and screen layout of the task shown at the top. Drawing a question
// is pure logic over the engine-wide random generator; the game places the sprites from it.
#pragma once

#include <array>
#include <cstdint>

namespace korvo::game {

// The four operations, in the order the game tests their flags.
enum Operation : int { OpAddition, OpSubtraction, OpMultiplication, OpDivision, OperationCount };

// trunc(rand() / 32768.0 x (max - min) + min): a value from min to max - 1.
int RandomInRange(int min, int max);

// Saucer sprite (and image) number bases: saucer A at the left shows 300 + its candidate.
constexpr std::array<int, 4> SaucerBase = {300, 330, 360, 390};
// First and second task number sprites (the second uses the first's images, 200 + n).
constexpr int FirstNumberSprite = 200, SecondNumberSprite = 250, NumberImage = 200;
constexpr int EqualsSprite = 501, SignSprite = 502;
constexpr int DivideImage = 774, TimesImage = 775, MinusImage = 776, PlusImage = 777, EqualsImage = 778;

// One operation's question record: the candidates shown by saucers A to D, the right saucer's
// sprite and the three others in saucer order.
class QuestionRecord {
  public:
    int answerMin() const { return min; }
    int answerMax() const { return max; }
    void SetCandidates(const std::array<int32_t, 4>& c) { shown = c; }
    const std::array<int32_t, 4>& GetCandidates() const { return shown; }
    void SetCorrectSprite(int32_t s) { correct = s; }
    int32_t GetCorrectSprite() const { return correct; }
    void SetWrongSprites(const std::array<int32_t, 3>& s) { wrong = s; }
    const std::array<int32_t, 3>& GetWrongSprites() const { return wrong; }

  private:
    int min = 0, max = 21;  // candidates are drawn from 0 to 20
    std::array<int32_t, 4> shown = {};
    int32_t correct = 0;
    std::array<int32_t, 3> wrong = {};
};

// A drawn question and where its task goes on screen (every task sprite is at y 0).
struct Question {
    std::array<int32_t, 4> candidates = {};
    int destroyerShip = 1;  // 1 = saucer A carries the right answer
    int answer = 0;
    int32_t correctSprite = 0;
    std::array<int32_t, 3> wrongSprites = {};
    int first = 0, second = 0;  // the numbers shown left and right of the sign
    int firstX = 0, secondX = 0, signX = 0, equalsX = 0;
    int signImage = 0;
};

// Sets the x positions and the sign image of the task "first <sign> second =" for the operation.
void LayoutTask(Operation op, Question& q);

// The four generators. Each draws from the engine-wide random generator in a fixed order, so a
// seed gives the same question every time.
Question DrawAdditionQuestion(const QuestionRecord& record);
Question DrawSubtractionQuestion(const QuestionRecord& record);
Question DrawMultiplicationQuestion(const QuestionRecord& record);
// A product of 0 is drawn again: a quotient with divisor 0 cannot be asked.
Question DrawDivisionQuestion(const QuestionRecord& record);

// Stores the candidates and saucer sprites of a drawn question into the record.
void StoreQuestion(QuestionRecord& record, const Question& q);

}  // namespace korvo::game
