// Array sorting: the option flags, text, numeric, case-folded and locale orders, sortOn,
// the unique and indexed results, and compare functions that change the array or are no
// order at all.
#include "movieplayer/script/GASArraySort.h"

#include <gtest/gtest.h>

#include "movieplayer/support/ScriptTestCore.h"

namespace {

using scripttest::InterpreterTest;

class ArraySortTest : public InterpreterTest {};

TEST_F(ArraySortTest, OptionFlagsSelectTheOrder) {
    // Each row gives an array, the sort options and the expected order. The default order compares
    // text, so 10 sorts before 9. Under NUMERIC, ' 12', '12a' and '0x10' keep their text order
    // against 9, while '12', '-1.5e1' and '.5' sort as numbers.
    const struct {
        const char* array;
        const char* options;
        const char* sorted;
    } cases[] = {
        {"[10, 9, 1]", "", "1,10,9"},
        {"[10, 9, 1]", "Array.NUMERIC", "1,9,10"},
        {"[10, 9, 1]", "Array.NUMERIC | Array.DESCENDING", "10,9,1"},
        {"[10, 9, 1]", "Array.DESCENDING", "9,10,1"},
        {"['12', 9]", "Array.NUMERIC", "9,12"},
        {"[' 12', 9]", "Array.NUMERIC", " 12,9"},
        {"['12a', 9]", "Array.NUMERIC", "12a,9"},
        {"['-1.5e1', '.5', 0]", "Array.NUMERIC", "-1.5e1,0,.5"},
        {"['0x10', 9]", "Array.NUMERIC", "0x10,9"},
        {"['b', 'A', 'C']", "", "A,C,b"},
        {"['b', 'A', 'C']", "Array.CASEINSENSITIVE", "A,b,C"},
        {"['b', 'A', 'C']", "Array.CASEINSENSITIVE | Array.DESCENDING", "C,b,A"},
        {"['b', 'A', 'C']", "Array.LOCALE", "A,C,b"},
        {"['b', 'A', 'C']", "Array.LOCALE | Array.CASEINSENSITIVE", "A,b,C"},
        {"['\xC3\xA9', 'z', 'E']", "Array.LOCALE | Array.CASEINSENSITIVE", "E,z,\xC3\xA9"},
        {"[5, 3, 11, 7, 2, 13, 1, 12, 4, 6, 10, 8, 9, 0]", "Array.NUMERIC", "0,1,2,3,4,5,6,7,8,9,10,11,12,13"},
    };
    for (const auto& c : cases) {
        ClearLog();
        // ClearLog keeps only this case's two traces. The sort's return value and the array itself
        // must join the same, which shows the sort works in place and returns the array.
        RunScript(std::string("var a = ") + c.array + "; trace(a.sort(" + c.options + ").join()); trace(a.join());");
        const std::string sorted = c.sorted;
        EXPECT_EQ(TraceText(), sorted + "|" + sorted) << c.array << " " << c.options;
    }
}

TEST_F(ArraySortTest, UniqueSortAndIndexedResults) {
    RunScript(R"(
        var a = [1, 2, 1];
        trace(a.sort(Array.UNIQUESORT));
        trace(a.join());
        var b = [3, 2, 1];
        var r = b.sort(Array.UNIQUESORT);
        trace(r == b);
        trace(b.join());
        var c = [3, 1, 2];
        var d = c.sort(Array.RETURNINDEXEDARRAY);
        trace(d.join() + ' ' + c.join() + ' ' + (d == c));
        d[0] = 9;
        trace(c.join());
        var e = [2, 1];
        trace(e.sort(function(x, y) { return 0; }, Array.UNIQUESORT));
        trace([7].sort(Array.UNIQUESORT).join());
    )");
    // With duplicates, UNIQUESORT returns 0 and leaves the array unsorted. Without duplicates it
    // sorts and returns the array itself. With RETURNINDEXEDARRAY, d is a separate array reading
    // 1,2,3 while c keeps 3,1,2, so writing d[0] leaves c alone. A compare function that always
    // answers 0 makes every pair a duplicate, and a single element has none.
    EXPECT_EQ(TraceText(), "0|1,2,1|true|1,2,3|1,2,3 3,1,2 false|3,1,2|0|7");
}

TEST_F(ArraySortTest, CompareFunctionsAndHoles) {
    // Adding DESCENDING to a y - x comparator reverses it back to ascending. The sparse [3, , 1]
    // sorts to 1,3 with the hole last, and its length stays 3.
    RunScript(R"(
        var a = [3, 1, 2];
        trace(a.sort(function(x, y) { return y - x; }).join());
        trace(a.sort(function(x, y) { return y - x; }, Array.DESCENDING).join());
        var h = [3];
        h[2] = 1;
        h.sort();
        trace(h.length + ' ' + h[0] + ' ' + h[1] + ' ' + h[2]);
        var n = [2, 1];
        n.sort(function(x, y) { return 'x'; });
        trace(n.join());
        var m = [2, 1];
        m.sort(function(x, y) { return 'x'; }, Array.DESCENDING);
        trace(m.join());
    )");
    // A NaN answer reads as the lowest integer: the first argument sorts first. Negated for
    // DESCENDING it wraps to itself (the sanitizer would see a signed overflow otherwise).
    EXPECT_EQ(TraceText(), "3,2,1|1,2,3|3 1 3 undefined|1,2|1,2");
}

TEST_F(ArraySortTest, SortOnFieldsAndPerFieldOptions) {
    // Fields compare in order, each with its own flags. Here a is ascending and ties on a fall to
    // b descending, giving 0:5 0:2 1:3 1:1. UNIQUESORT given in an options array still returns the
    // array (length 2), while given as a single option it returns 0 for the duplicate keys.
    // RETURNINDEXEDARRAY leaves m in its original order, and sortOn() with no arguments returns
    // undefined.
    RunScript(R"(
        function show(list) {
            var s = '';
            for (var i = 0; i < list.length; i++) s += list[i].a + ':' + list[i].b + ' ';
            trace(s);
        }
        var a = [{a: 1, b: 1}, {a: 0, b: 5}, {a: 1, b: 3}, {a: 0, b: 2}];
        a.sortOn(['a', 'b'], [0, Array.DESCENDING]);
        show(a);
        a.sortOn('b', Array.NUMERIC);
        show(a);
        trace([{a: 1}, {a: 1}].sortOn(['a'], [Array.UNIQUESORT]).length);
        trace([{a: 1}, {a: 1}].sortOn('a', Array.UNIQUESORT));
        var m = [{a: 'y'}, {b: 1}, {a: 'x'}];
        var r = m.sortOn('a', Array.RETURNINDEXEDARRAY);
        trace(r.length + ' ' + m[0].a + ' ' + m[2].a);
        trace(typeof [1].sortOn());
    )");
    EXPECT_EQ(TraceText(), "0:5 0:2 1:3 1:1 |1:1 0:2 1:3 0:5 |2|0|3 y x|undefined");
}

// The comparator is left to change the array under the sort: the sort works on its own
// counted copies and puts the sorted values back when it ends.
TEST_F(ArraySortTest, ACompareFunctionThatEmptiesTheArrayFreesNothingTheSortHolds) {
    // On every call the comparator truncates a, splices it and pushes 'junk'. When the sort ends,
    // its write-back replaces all of that with the twelve objects ordered by v.
    RunScript(R"(
        var a = [];
        for (var i = 12; i > 0; i--) a.push({v: i, s: 'item' + i});
        var calls = 0;
        a.sort(function(x, y) { a.length = 0; a.splice(0); a.push('junk'); calls++; return x.v - y.v; });
        var s = '';
        for (var j = 0; j < a.length; j++) s += a[j].v + ',';
        trace(s);
        trace(calls > 0);
    )");
    EXPECT_EQ(TraceText(), "1,2,3,4,5,6,7,8,9,10,11,12,|true");
}

TEST_F(ArraySortTest, CompareFunctionsThatAreNoOrderStayInsideTheArray) {
    // Comparators that always answer -1, always 1, or a pseudo-random -1/0/1 may give any order.
    // check proves the result is still a permutation of 0..99 by sorting a copy numerically and
    // comparing it with the original join.
    RunScript(R"(
        var a = [];
        for (var i = 0; i < 100; i++) a.push(i);
        var all = a.join();
        function check(list) {
            var copy = list.concat();
            copy.sort(Array.NUMERIC);
            trace(copy.length + ' ' + (copy.join() == all));
        }
        a.sort(function() { return -1; });
        check(a);
        a.sort(function() { return 1; });
        check(a);
        var seed = 7;
        a.sort(function() { seed = (seed * 1103 + 12345) % 65536; return seed % 3 - 1; });
        check(a);
    )");
    EXPECT_EQ(TraceText(), "100 true|100 true|100 true");
}

TEST_F(ArraySortTest, SortingSomethingElseIsAnInvalidThis) {
    // sort copied onto a plain object is refused the same way join is, with undefined and the
    // invalid-this message.
    RunScript("var o = {}; o.sort = Array.prototype.sort; trace(typeof o.sort());");
    EXPECT_EQ(TraceText(), "undefined");
    EXPECT_TRUE(Logged(32, "Null or invalid 'this' is used for a method of Array class."));
}

}  // namespace
