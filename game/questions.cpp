// The question generators: candidates, the saucer with the right answer, operands that give it
// and the task's layout, drawn from the engine-wide random generator.
#include "questions.h"

#include <utility>

#include "platform/os/os.h"

namespace korvo::game {
namespace {

bool TwoDigits(int n) { return n >= 10; }

// Redraws each candidate in turn until it differs from the other three; afterwards all four are
// distinct (a later redraw never makes an earlier candidate equal again).
std::array<int32_t, 4> DrawDistinctCandidates(const QuestionRecord& record) {
    std::array<int32_t, 4> c;
    for (auto& v : c) v = RandomInRange(record.answerMin(), record.answerMax());
    for (int i = 0; i < 4; ++i) {
        auto clashes = [&] {
            for (int j = 0; j < 4; ++j)
                if (j != i && c[j] == c[i]) return true;
            return false;
        };
        while (clashes()) c[i] = RandomInRange(record.answerMin(), record.answerMax());
    }
    return c;
}

// Fills the saucer sprites of the question from its candidates and right saucer.
void AssignSaucers(Question& q) {
    int w = 0;
    for (int i = 0; i < 4; ++i) {
        int32_t sprite = SaucerBase[i] + q.candidates[i];
        if (i == q.destroyerShip - 1)
            q.correctSprite = sprite;
        else
            q.wrongSprites[w++] = sprite;
    }
    q.answer = q.candidates[q.destroyerShip - 1];
}

// Candidates, right saucer and sprites of the three generators that start from the answer.
Question DrawAnswerFirst(const QuestionRecord& record) {
    Question q;
    q.candidates = DrawDistinctCandidates(record);
    q.destroyerShip = RandomInRange(1, 5);
    AssignSaucers(q);
    return q;
}

}  // namespace

int RandomInRange(int min, int max) { return static_cast<int>(os::Random() / 32768.0 * (max - min) + min); }

void LayoutTask(Operation op, Question& q) {
    const int h = q.first, g = q.second;
    switch (op) {
        case OpAddition:
            q.firstX = TwoDigits(h) ? 357 : 372;
            q.secondX = 512;
            q.signX = 462;
            q.signImage = PlusImage;
            q.equalsX = TwoDigits(g) ? 627 : 602;
            break;
        case OpSubtraction:
            q.firstX = 372;
            q.secondX = 512;
            if (TwoDigits(h) && TwoDigits(g))
                q.signX = 467;
            else if (TwoDigits(h))
                q.signX = 477;
            else if (TwoDigits(g))
                q.signX = 487;
            else
                q.signX = 462;
            q.signImage = MinusImage;
            q.equalsX = TwoDigits(g) ? 627 : 602;
            break;
        case OpMultiplication: {
            bool narrowThenWide = !TwoDigits(h) && TwoDigits(g);
            q.firstX = TwoDigits(h) ? 362 : 377;
            q.secondX = 522;
            q.signX = narrowThenWide ? 462 : 472;
            q.signImage = TimesImage;
            q.equalsX = narrowThenWide ? 637 : 622;
            break;
        }
        default:
            q.firstX = 372;
            q.secondX = 512;
            q.signX = 472;
            q.signImage = DivideImage;
            q.equalsX = 602;
            break;
    }
}

Question DrawAdditionQuestion(const QuestionRecord& record) {
    Question q = DrawAnswerFirst(record);
    do {
        q.first = RandomInRange(0, 41);
        q.second = RandomInRange(0, 41);
    } while (q.first + q.second != q.answer);
    LayoutTask(OpAddition, q);
    return q;
}

Question DrawSubtractionQuestion(const QuestionRecord& record) {
    Question q = DrawAnswerFirst(record);
    do {
        q.first = RandomInRange(0, 41);
        q.second = RandomInRange(0, 41);
        if (q.first < q.second) std::swap(q.first, q.second);
    } while (q.first - q.second != q.answer);
    LayoutTask(OpSubtraction, q);
    return q;
}

Question DrawMultiplicationQuestion(const QuestionRecord& record) {
    Question q = DrawAnswerFirst(record);
    do {
        q.first = RandomInRange(0, 41);
        q.second = RandomInRange(0, 41);
    } while (q.first * q.second != q.answer);
    LayoutTask(OpMultiplication, q);
    return q;
}

Question DrawDivisionQuestion(const QuestionRecord& record) {
    Question q;
    for (;;) {
        for (auto& v : q.candidates) v = RandomInRange(record.answerMin(), record.answerMax());
        q.destroyerShip = RandomInRange(1, 5);
        int product = q.candidates[q.destroyerShip - 1];
        // NOTE: a product of 0 factors as n x 0, which would ask n / 0 with the answer 0. Such a
        // question is drawn again instead.
        if (product == 0) continue;
        int h, g;
        do {
            h = RandomInRange(0, 41);
            g = RandomInRange(0, 41);
        } while (h * g != product);
        if (h < g) std::swap(h, g);
        // The larger factor is the answer: the product divided by the smaller one.
        q.candidates[q.destroyerShip - 1] = h;
        bool distinct = true;
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j)
                if (q.candidates[i] == q.candidates[j]) distinct = false;
        if (!distinct) continue;
        q.first = product;
        q.second = g;
        break;
    }
    AssignSaucers(q);
    LayoutTask(OpDivision, q);
    return q;
}

void StoreQuestion(QuestionRecord& record, const Question& q) {
    record.SetCandidates(q.candidates);
    record.SetCorrectSprite(q.correctSprite);
    record.SetWrongSprites(q.wrongSprites);
}

}  // namespace korvo::game
