/*
 * Tests the pointer array template using an Item type that counts its live instances, covering
 * removal, sorted insertion, search, ownership and sorting. Item keeps the live count in a shared
 * static, so a test can tell whether the array deleted what it held. Stack Items are destroyed
 * when each test scope closes, so every test starts with the count back where it was. Keys turns
 * an array into one string of keys and tags, so a single compare checks the element order.
 * parr_compare orders Items by key, and the find and sorted-order expectations assume that
 * ordering.
 */
#include "foundation/PtrArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each constructor raises the shared alive count and each destructor lowers it, so once a scope
// closes the count shows how many Items are still live.
struct Item {
    explicit Item(int k, char t = ' ') : key(k), tag(t) { ++alive; }
    ~Item() { --alive; }
    int key;
    char tag;
    static int alive;
};
int Item::alive = 0;

// Returns the key difference, so its sign says whether a sorts before, equal to or after b. Tags
// take no part, so two Items with the same key compare equal.
int parr_compare(Item& a, Item& b)
{
    return a.key - b.key;
}

// Joins keys with commas and appends each tag that is not a space, so keys 3 and 2 tagged C and B
// give "3C,2B".
template <class A>
std::string Keys(A const& arr)
{
    std::string out;
    for (Item* p : arr) {
        if (!out.empty())
            out += ',';
        out += std::to_string(p->key);
        if (p->tag != ' ')
            out += p->tag;
    }
    return out;
}

} // namespace

TEST(TPtrArray, UnsortedRemovalMovesTheLastIntoTheHole)
{
    Item a(1, 'A'), b(2, 'B'), c(3, 'C');
    TPtrArray<Item> arr;
    arr.append(&a);
    arr.append(&b);
    arr.append(&c);
    // Removing index 0 from [1A,2B,3C] drops a and moves the last pointer, c, into the empty slot,
    // so the order becomes 3C then 2B.
    EXPECT_EQ(arr.remove(0, 0), 1);
    EXPECT_EQ(Keys(arr), "3C,2B");
    // Indexes past the end or below zero remove nothing and return 0.
    EXPECT_EQ(arr.remove(5, 0), 0);
    EXPECT_EQ(arr.remove(-1, 0), 0);
    // Key 1 is no longer stored, so pos reports -1.
    EXPECT_EQ(arr.pos(&a), -1);
    EXPECT_EQ(arr.find(&b), 1);

    Item twin(2, 'b'); // find compares, first match wins
    arr.append(&twin);
    // twin sits at index 2, but b at index 1 has the same key and comes first.
    EXPECT_EQ(arr.find(&twin), 1);

    // Removing c by pointer moves twin into its slot, leaving twin then b, and the two index
    // removals then empty the array.
    arr.remove(&c, 0);
    arr.remove(0, 0);
    arr.remove(0, 0);
    EXPECT_EQ(arr.Count(), 0);
    EXPECT_EQ(arr.Capacity(), 0); // emptied by remove: storage freed
}

TEST(TPtrArray, SortedInsertGrowsAndKeepsOrder)
{
    // The array is both sorted and owning, so the Items created with new belong to it and go when
    // it is destroyed.
    TPtrArray<Item> arr(kPArrSorted | kPArrOwning);
    // 32 fill the first block; the 33rd grows it to 64 with a gap in the middle.
    for (int k = 0; k < 64; k += 2)
        arr.insert(new Item(k));
    EXPECT_EQ(arr.Capacity(), 32);
    // Keys 0 to 30 in steps of 2 are sixteen Items, so key 31 lands at index 16.
    EXPECT_EQ(arr.insert(new Item(31)), 16);
    EXPECT_EQ(arr.Capacity(), 64);
    for (int i = 1; i < arr.Count(); ++i)
        EXPECT_LT(arr[i - 1]->key, arr[i]->key);

    Item probe(31);
    EXPECT_EQ(arr.find(&probe), 16);
    EXPECT_EQ(arr.pos(&probe), 16);
    Item missing(33);
    EXPECT_EQ(arr.find(&missing), -1);
    // Keys 0 to 32 in steps of 2 are seventeen Items; with 31 that makes eighteen smaller keys, so
    // 33 would go at index 18.
    EXPECT_EQ(arr.pos(&missing), 18); // where it would go

    // probe itself was never stored, so the array removes and deletes its own Item with key 31 and
    // leaves probe alive.
    EXPECT_EQ(arr.remove(&probe, 1), 1); // owning: deleted, order kept
    for (int i = 1; i < arr.Count(); ++i)
        EXPECT_LT(arr[i - 1]->key, arr[i]->key);
    // The loop's 32 heap Items plus key 31 made 33, and removing one leaves 32.
    EXPECT_EQ(Item::alive, 32 + 2); // the two probes on the stack
}

TEST(TPtrArray, DuplicatesLandWhereTheSearchMetAnEqual)
{
    TPtrArray<Item> arr(kPArrSorted);
    Item a(1, 'a'), b(2, 'b'), c(2, 'c'), d(2, 'd'), e(3, 'e');
    arr.insert(&a);
    arr.insert(&b);
    arr.insert(&e);
    EXPECT_EQ(arr.insert(&c), 1); // met b at index 1
    // c went in front of its equal b rather than after it, so equal keys do not keep their
    // insertion order.
    EXPECT_EQ(Keys(arr), "1a,2c,2b,3e");
    EXPECT_EQ(arr.insert(&d), 1); // lo 0, hi 3: mid 1 is equal
    EXPECT_EQ(Keys(arr), "1a,2d,2c,2b,3e");
}

TEST(TPtrArray, WrongOperationsStoreNothing)
{
    // Each refused call below logs one check failure, so the difference from this snapshot must be
    // exactly 3.
    unsigned long before = CheckFailureCount();
    Item a(1);
    TPtrArray<Item> sorted(kPArrSorted);
    TPtrArray<Item> plain;
    // A sorted array refuses append: the call returns 0 and stores nothing.
    EXPECT_EQ(sorted.append(&a), 0);
    // A plain array refuses insert and returns -1.
    EXPECT_EQ(plain.insert(&a), -1);
    // A sorted array also refuses do_sort, whatever comparator it is given.
    sorted.do_sort([](void const*, void const*) { return 0; });
    EXPECT_EQ(sorted.Count(), 0);
    EXPECT_EQ(plain.Count(), 0);
    EXPECT_EQ(CheckFailureCount() - before, 3u);
}

TEST(TPtrArray, OwnershipDeletesOnlyWhenAsked)
{
    {
        TPtrArray<Item> owning(kPArrOwning);
        owning.append(new Item(1));
        owning.append(new Item(2));
        Item* kept = owning[0];
        // With a zero flag, removal only drops the pointer, even from an owning array, so kept has
        // to be deleted by hand.
        owning.remove(0, 0); // not deleted
        EXPECT_EQ(Item::alive, 2);
        delete kept;
        // The move hands the remaining Item to moved and leaves owning empty, so only moved's
        // destructor deletes it.
        TPtrArray<Item> moved(std::move(owning));
        EXPECT_EQ(owning.Count(), 0);
        EXPECT_EQ(moved.Count(), 1);
    }
    EXPECT_EQ(Item::alive, 0); // destructor cleared the owning array
    {
        Item a(1);
        TPtrArray<Item> borrowing;
        borrowing.append(&a);
        // Clearing a borrowing array drops the pointers without deleting them, so the stack Item
        // survives.
        borrowing.clear();
        EXPECT_EQ(Item::alive, 1);
    }
}

TEST(TPtrArray, DoSortPassesSlotPointers)
{
    Item a(3), b(1), c(2);
    TPtrArray<Item> arr;
    arr.append(&a);
    arr.append(&b);
    arr.append(&c);
    // The comparator follows the qsort convention. Each argument points at an array slot that
    // holds an Item pointer, hence the double dereference.
    arr.do_sort([](void const* x, void const* y) {
        return (*static_cast<Item* const*>(x))->key - (*static_cast<Item* const*>(y))->key;
    });
    EXPECT_EQ(Keys(arr), "1,2,3");
}
