// The game's pure logic: the question generators over many seeds, the task layout, the ship's bank
// cells and clamps, the strict hit test, the sprite-text layout and glyph cells, and the score
// formula. None of these needs the engine running.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/os/os.h"
#include "questions.h"
#include "ship.h"
#include "sprite_text.h"

namespace korvo::game {
namespace {

// ---- Random range ----------------------------------------------------------------------------

TEST(RandomInRange, StaysBelowTheUpperBoundAndReachesEveryValue) {
    // The fixed seed makes the run repeat exactly. Both ranges are half open: (0, 21) may give 0
    // to 20 and (1, 5) may give 1 to 4, the same two ranges the division replay further down draws
    // its candidates and right saucer from.
    os::SeedRandom(7);
    std::set<int> seen21, seen5;
    for (int i = 0; i < 200000; ++i) {
        int a = RandomInRange(0, 21);
        int b = RandomInRange(1, 5);
        ASSERT_TRUE(a >= 0 && a <= 20) << a;
        ASSERT_TRUE(b >= 1 && b <= 4) << b;
        seen21.insert(a);
        seen5.insert(b);
    }
    // The assertions in the loop already rule out values outside the ranges, so a set of 21 and a
    // set of 4 can only mean that every allowed value turned up.
    EXPECT_EQ(seen21.size(), 21u);
    EXPECT_EQ(seen5.size(), 4u);
}

// ---- Question generators -----------------------------------------------------------------------

using Generator = Question (*)(const QuestionRecord&);

// Ties a generator to the operation its tasks must be checked with; the name only labels failures.
struct GeneratorCase {
    const char* name;
    Operation op;
    Generator draw;
};

const GeneratorCase Generators[] = {
    {"addition", OpAddition, DrawAdditionQuestion},
    {"subtraction", OpSubtraction, DrawSubtractionQuestion},
    {"multiplication", OpMultiplication, DrawMultiplicationQuestion},
    {"division", OpDivision, DrawDivisionQuestion},
};

// The result of the task as shown, or -1 when it is not a whole number in range.
int TaskResult(Operation op, int first, int second) {
    // The subtraction, addition and multiplication results are returned unchecked; a result
    // outside 0 to 20 then matches no candidate and fails the caller's count.
    switch (op) {
        case OpAddition:
            return first + second;
        case OpSubtraction:
            return first - second;
        case OpMultiplication:
            return first * second;
        default:
            // The zero test comes first, so the remainder is never taken by zero. The -1 lies
            // below every permitted candidate, so an uneven division such as 7 / 2 cannot pass for
            // a right answer.
            return second != 0 && first % second == 0 ? first / second : -1;
    }
}

// The layout table, written out independently of the game's own code.
void ExpectLayout(Operation op, const Question& q) {
    // Wide means two digits. The widths move the parts of the task: 9 + 10 has a narrow first and
    // a wide second number, giving firstX 372 and equalsX 627, while 10 + 9 gives 357 and 602.
    bool firstWide = q.first >= 10, secondWide = q.second >= 10;
    int firstX, secondX, signX, equalsX, signImage;
    switch (op) {
        case OpAddition:
            firstX = firstWide ? 357 : 372, secondX = 512, signX = 462, signImage = 777;
            equalsX = secondWide ? 627 : 602;
            break;
        case OpSubtraction:
            firstX = 372, secondX = 512, signImage = 776;
            // The sign depends on both widths here: 15 - 12 puts it at 467, 12 - 3 at 477 and 5 -
            // 3 at 462.
            signX = firstWide && secondWide ? 467 : firstWide ? 477 : secondWide ? 487 : 462;
            equalsX = secondWide ? 627 : 602;
            break;
        case OpMultiplication:
            firstX = firstWide ? 362 : 377, secondX = 522, signImage = 775;
            // Only a one-digit first with a two-digit second number is special: 2 x 10 has the
            // sign at 462 and the equals sign at 637, while 10 x 2 and 4 x 5 share 472 and 622.
            signX = !firstWide && secondWide ? 462 : 472;
            equalsX = !firstWide && secondWide ? 637 : 622;
            break;
        default:
            // Division uses the same places whatever the number of digits.
            firstX = 372, secondX = 512, signX = 472, equalsX = 602, signImage = 774;
            break;
    }
    EXPECT_EQ(q.firstX, firstX);
    EXPECT_EQ(q.secondX, secondX);
    EXPECT_EQ(q.signX, signX);
    EXPECT_EQ(q.equalsX, equalsX);
    EXPECT_EQ(q.signImage, signImage);
}

TEST(QuestionGenerators, EveryQuestionHasFourDistinctCandidatesAndExactlyOneRightSaucer) {
    // The generators take the record by const reference, so one default record serves every draw,
    // and nothing carries over from one seed to the next through it.
    QuestionRecord record;
    for (const auto& gen : Generators) {
        SCOPED_TRACE(gen.name);
        std::set<int> answers, saucers;
        for (uint32_t seed = 1; seed <= 3000; ++seed) {
            // Seeding anew for each question means the seed printed with a failure is enough to
            // draw that question again.
            os::SeedRandom(seed);
            Question q = gen.draw(record);
            // A set drops duplicates, so four entries mean that no two saucers carry the same
            // number.
            std::set<int> distinct(q.candidates.begin(), q.candidates.end());
            ASSERT_EQ(distinct.size(), 4u) << "seed " << seed;
            for (int c : q.candidates) ASSERT_TRUE(c >= 0 && c <= 20) << "seed " << seed;
            // destroyerShip counts saucers from 1. This range check has to stay ahead of the
            // lookup below, which indexes the candidates with destroyerShip - 1.
            ASSERT_TRUE(q.destroyerShip >= 1 && q.destroyerShip <= 4);
            ASSERT_TRUE(q.first >= 0 && q.first <= 40 && q.second >= 0 && q.second <= 40) << "seed " << seed;
            ASSERT_EQ(q.answer, q.candidates[q.destroyerShip - 1]);
            // Exactly one candidate is what the task on screen computes to.
            int right = TaskResult(gen.op, q.first, q.second);
            // Counting the computed result, instead of only comparing it with q.answer, also
            // proves that no wrong saucer carries a number that solves the task.
            ASSERT_EQ(std::count(q.candidates.begin(), q.candidates.end(), right), 1) << "seed " << seed;
            ASSERT_EQ(right, q.answer);
            if (gen.op == OpSubtraction) {
                // Keeps the difference from going below zero.
                ASSERT_GE(q.first, q.second);
            }
            if (gen.op == OpDivision) {
                ASSERT_NE(q.second, 0) << "seed " << seed;
                // The divisor is the smaller factor, so the quotient is at least as large: 12 is
                // asked as 12 / 3 = 4 and not as 12 / 4 = 3.
                ASSERT_GE(q.answer, q.second);
                ASSERT_LE(q.first, 20);
            }
            // Saucer sprites: the right one and the three others in saucer order.
            int w = 0;
            // The index w moves on only at wrong saucers. With destroyerShip 3, saucers 0 and 1
            // are compared with wrongSprites 0 and 1, saucer 2 with correctSprite, and saucer 3
            // with wrongSprites 2.
            for (int i = 0; i < 4; ++i) {
                int sprite = SaucerBase[i] + q.candidates[i];
                if (i == q.destroyerShip - 1) {
                    ASSERT_EQ(q.correctSprite, sprite);
                } else {
                    ASSERT_EQ(q.wrongSprites[w++], sprite);
                }
            }
            ExpectLayout(gen.op, q);
            answers.insert(q.answer);
            saucers.insert(q.destroyerShip);
        }
        // Over many seeds the right answer lands on every saucer; division answers start at 1.
        EXPECT_EQ(saucers.size(), 4u);
        // Answers cover 0 to 20, which is 21 values; division has 20 because a zero answer is
        // drawn again.
        EXPECT_EQ(answers.size(), gen.op == OpDivision ? 20u : 21u);
    }
}

TEST(QuestionGenerators, StoredRecordFeedsTheSaucersAndHitTest) {
    QuestionRecord record;
    os::SeedRandom(99);
    Question q = DrawMultiplicationQuestion(record);
    // Drawing leaves the record alone; it is this call that puts the question where the getters
    // below read it.
    StoreQuestion(record, q);
    EXPECT_EQ(record.GetCandidates(), q.candidates);
    EXPECT_EQ(record.GetCorrectSprite(), q.correctSprite);
    EXPECT_EQ(record.GetWrongSprites(), q.wrongSprites);
    EXPECT_EQ(record.answerMin(), 0);
    // The upper bound is exclusive, in line with candidates that go no higher than 20.
    EXPECT_EQ(record.answerMax(), 21);
}

TEST(QuestionGenerators, SameSeedSameQuestion) {
    QuestionRecord record;
    for (const auto& gen : Generators) {
        os::SeedRandom(4242);
        Question a = gen.draw(record);
        // The generator must be put back to the same seed before the second draw, or it would
        // carry on from where the first one stopped.
        os::SeedRandom(4242);
        Question b = gen.draw(record);
        EXPECT_EQ(a.candidates, b.candidates) << gen.name;
        EXPECT_EQ(a.first, b.first);
        EXPECT_EQ(a.second, b.second);
    }
}

// Named tasks laid out by the table.
TEST(TaskLayout, NamedCases) {
    // The expected positions are listed as they stand on screen from left to right: first number,
    // sign, second number, equals sign.
    struct Case {
        Operation op;
        int first, second;
        int firstX, signX, secondX, equalsX;
    } cases[] = {
        {OpSubtraction, 12, 3, 372, 477, 512, 602},   // the named 12 - 3
        {OpSubtraction, 15, 12, 372, 467, 512, 627},  // both two digits
        {OpSubtraction, 5, 3, 372, 462, 512, 602},     {OpAddition, 9, 10, 372, 462, 512, 627},
        {OpAddition, 10, 9, 357, 462, 512, 602},       {OpMultiplication, 2, 10, 377, 462, 522, 637},
        {OpMultiplication, 10, 2, 362, 472, 522, 622}, {OpMultiplication, 4, 5, 377, 472, 522, 622},
        {OpDivision, 12, 3, 372, 472, 512, 602},
    };
    for (const auto& c : cases) {
        Question q;
        q.first = c.first;
        q.second = c.second;
        // The layout needs only the operation and the two numbers; nothing else in the question
        // has been filled in.
        LayoutTask(c.op, q);
        EXPECT_EQ(q.firstX, c.firstX) << c.first << " " << c.second;
        EXPECT_EQ(q.signX, c.signX) << c.first << " " << c.second;
        EXPECT_EQ(q.secondX, c.secondX);
        EXPECT_EQ(q.equalsX, c.equalsX) << c.first << " " << c.second;
    }
}

// The division generator asks the product over the smaller factor: 12 as 4 x 3 is 12 / 3 = 4, and
// 20 as 20 x 1 is 20 / 1 = 20. Seeds that draw those products are searched for.
TEST(QuestionGenerators, DivisionAsksTheProductOverTheSmallerFactor) {
    QuestionRecord record;
    bool saw12over3 = false, saw20over1 = false;
    // Stops as soon as both tasks have been seen. The flags are checked after the loop, so running
    // out of seeds fails the test instead of passing it without a comparison.
    for (uint32_t seed = 1; seed <= 20000 && !(saw12over3 && saw20over1); ++seed) {
        os::SeedRandom(seed);
        Question q = DrawDivisionQuestion(record);
        if (q.first == 12 && q.second == 3) {
            EXPECT_EQ(q.answer, 4);
            saw12over3 = true;
        }
        if (q.first == 20 && q.second == 1) {
            EXPECT_EQ(q.answer, 20);
            saw20over1 = true;
        }
    }
    EXPECT_TRUE(saw12over3);
    EXPECT_TRUE(saw20over1);
}

// A product of 0 would ask n / 0; the generator draws again instead.
TEST(QuestionGenerators, DivisionRedrawsAZeroProduct) {
    QuestionRecord record;
    int zeroFirstDraws = 0;
    for (uint32_t seed = 1; seed <= 5000; ++seed) {
        // Replay the generator's first draws: four candidates, then the right saucer.
        os::SeedRandom(seed);
        // This replay must make the same draws in the same order as the generator. If the
        // generator's order or ranges change, these lines have to follow, or the wrong seeds are
        // picked out.
        int c[4];
        for (int& v : c) v = RandomInRange(0, 21);
        int ship = RandomInRange(1, 5);
        if (c[ship - 1] != 0) continue;
        ++zeroFirstDraws;
        // The replay has used up random numbers, so the seed is set again to make the generator
        // meet the zero product itself.
        os::SeedRandom(seed);
        Question q = DrawDivisionQuestion(record);
        EXPECT_NE(q.second, 0) << "seed " << seed;
        EXPECT_NE(q.answer, 0) << "seed " << seed;
        EXPECT_EQ(q.first, q.answer * q.second);
    }
    // Without a seed whose first draw is zero, the loop would have checked nothing.
    EXPECT_GT(zeroFirstDraws, 0);
}

// ---- Ship ----------------------------------------------------------------------------------------

TEST(Ship, BankCellTable) {
    // Rows: cells 1 to 7; columns: still, left, right.
    const int expected[7][3] = {
        {2, 1, 2}, {3, 1, 3}, {7, 2, 4}, {7, 3, 5}, {4, 4, 6}, {5, 5, 6}, {7, 3, 4},
    };
    // Cells count from 1, hence the row cell - 1; the direction is the column itself, 0 still, 1
    // left and 2 right.
    for (int cell = 1; cell <= 7; ++cell)
        for (int dir = 0; dir < 3; ++dir)
            EXPECT_EQ(NextBankCell(cell, dir), expected[cell - 1][dir]) << "cell " << cell << " dir " << dir;
}

TEST(Ship, BanksEveryThirdFrameAndLevelsOut) {
    ShipController ship;
    std::vector<int> cells;
    for (int i = 0; i < 12; ++i) {
        // Steer sets the direction that Bank then follows, so it comes first in each frame.
        ship.Steer(true, false);
        ship.Bank();
        cells.push_back(ship.shipFrame);
    }
    // The cell changes on calls 3, 6 and 9, going 7, 3, 2, 1; call 12 is due too, but cell 1 held
    // left stays 1. Twelve calls end on a full step, so the nine below make exactly three more.
    EXPECT_EQ(cells, (std::vector<int>{7, 7, 3, 3, 3, 2, 2, 2, 1, 1, 1, 1}));
    for (int i = 0; i < 9; ++i) {
        ship.Steer(false, false);
        ship.Bank();
    }
    EXPECT_EQ(ship.shipFrame, 7);  // 1 -> 2 -> 3 -> 7
    EXPECT_EQ(ship.shipDirection, DirectionStill);
}

TEST(Ship, MovesFivePixelsAndStopsAtTheEdges) {
    ShipController ship;
    // A full step from 3 would reach -2 and is cut to 0; likewise 893 + 5 = 898 is cut to 896
    // below. The direction is still set when the edge stops the ship.
    ship.shipX = 3;
    ship.Steer(true, false);
    EXPECT_EQ(ship.shipX, 0);
    EXPECT_EQ(ship.shipDirection, DirectionLeft);
    ship.Steer(true, false);
    EXPECT_EQ(ship.shipX, 0);
    ship.shipX = 893;
    ship.Steer(false, true);
    EXPECT_EQ(ship.shipX, 896);
    ship.Steer(false, true);
    EXPECT_EQ(ship.shipX, 896);
    EXPECT_EQ(ship.shipDirection, DirectionRight);
    // Left wins when both are held.
    ship.shipX = 448;
    ship.Steer(true, true);
    EXPECT_EQ(ship.shipX, 443);
    ship.Reset();
    EXPECT_EQ(ship.shipX, 448);
    EXPECT_EQ(ship.shipY, 650);
    EXPECT_EQ(ship.shipFrame, 7);
}

TEST(Ship, HitTestIsStrict) {
    // A saucer cell of 200 x 120 at (275, 300).
    EXPECT_FALSE(StrictlyInside(275, 350, 275, 300, 200, 120));  // on the left edge
    EXPECT_TRUE(StrictlyInside(276, 350, 275, 300, 200, 120));
    // The last pixel inside is 275 + 200 - 1 = 474 across and 300 + 120 - 1 = 419 down.
    EXPECT_TRUE(StrictlyInside(474, 419, 275, 300, 200, 120));
    EXPECT_FALSE(StrictlyInside(475, 350, 275, 300, 200, 120));  // right edge
    EXPECT_FALSE(StrictlyInside(300, 300, 275, 300, 200, 120));  // top edge
    EXPECT_FALSE(StrictlyInside(300, 420, 275, 300, 200, 120));  // bottom edge
    // A missing sprite reads as -1 everywhere: nothing is inside it.
    EXPECT_FALSE(StrictlyInside(0, 0, -1, -1, -1, -1));
}

// ---- Sprite text -------------------------------------------------------------------------------

TEST(SpriteText, GlyphCells) {
    // The expected cells fit an 8 by 8 grid that starts at '!'. For 'A', 65 - 33 = 32 is row 4,
    // column 0, so u is 0 and v is 4 / 8 = 0.5.
    struct Case {
        char c;
        float u, v;
    } cases[] = {
        {'!', 0, 0},    {'0', 0.875f, 0.125f}, {'A', 0, 0.5f},
        {'%', 0.5f, 0}, {':', 0.125f, 0.375f}, {'Z', 0.125f, 0.875f},
    };
    for (const auto& c : cases) {
        GlyphUV uv = GlyphCell(c.c);
        EXPECT_FLOAT_EQ(uv.u, c.u) << c.c;
        EXPECT_FLOAT_EQ(uv.v, c.v) << c.c;
    }
}

TEST(SpriteText, CentredHeadingAndSpaces) {
    // Centring replaces the x of 0: ten characters of 32 pixels take 320, and (1024 - 320) / 2 =
    // 352. The space counts towards the width although it yields no glyph.
    auto glyphs = LayoutSpriteText(0, 340, 32, "GAME OVER!", true, false, 1024, 768);
    ASSERT_EQ(glyphs.size(), 9u);  // the space takes no sprite
    EXPECT_EQ(glyphs[0].x, 352);
    EXPECT_EQ(glyphs[0].y, 340);
    EXPECT_EQ(glyphs[3].x, 352 + 3 * 32);  // E
    EXPECT_EQ(glyphs[4].x, 352 + 5 * 32);  // O, after the space
    EXPECT_EQ(glyphs[8].x, 352 + 9 * 32);  // !
    EXPECT_FLOAT_EQ(glyphs[8].uv.u, 0);
    EXPECT_FLOAT_EQ(glyphs[8].uv.v, 0);

    auto score = LayoutSpriteText(25, 730, 32, "15", false, false, 1024, 768);
    ASSERT_EQ(score.size(), 2u);
    EXPECT_EQ(score[0].x, 25);
    EXPECT_EQ(score[1].x, 57);
    EXPECT_EQ(score[1].y, 730);

    // Vertical centring replaces only y, with half the screen height less half the 20-pixel glyph;
    // x stays as passed.
    auto middle = LayoutSpriteText(5, 5, 20, "AB", false, true, 1024, 768);
    EXPECT_EQ(middle[0].y, 384 - 10);
    EXPECT_EQ(middle[0].x, 5);
}

// ---- Score ----------------------------------------------------------------------------------------

TEST(Score, RoundsUpAFractionAboveFourTenths) {
    // The score is the percentage of right answers as a whole number: 2 right and 1 wrong give
    // 66.67 and so 67, while 1 right and 2 wrong give 33.33 and so 33.
    struct Case {
        double right, wrong;
        int score;
    } cases[] = {
        {2, 1, 67},                           // 66.67
        {1, 3, 25},                           // 25.0
        {15, 0, 100}, {0, 3, 0}, {1, 2, 33},  // 33.33
        {15, 2, 88},                          // 88.24
        {15, 1, 94},                          // 93.75
        {7, 3, 70},
    };
    for (const auto& c : cases) {
        ScoreFigures f = ComputeScore(c.right, c.wrong);
        EXPECT_EQ(f.score, c.score) << c.right << "/" << c.wrong;
        EXPECT_DOUBLE_EQ(f.total, c.right + c.wrong);
    }
    // With no answers the total is zero, and the score must come out as 0 and not as the result of
    // 0 / 0.
    EXPECT_EQ(ComputeScore(0, 0).score, 0);
}

}  // namespace
}  // namespace korvo::game
