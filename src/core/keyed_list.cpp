// KeyedList: append at the tail, linear lookup from the head.
#include "core/keyed_list.h"

#include <new>

namespace korvo {

KeyedList::~KeyedList() { Clear(); }

// With allowDuplicate set, the search is skipped and equal keys may pile up. Find and Remove walk
// from the head, so they reach the oldest of them first.
void* KeyedList::Add(int32_t key, void* data, int allowDuplicate, int) {
    if (!allowDuplicate) {
        // The whole list is searched, so one number never has two records.
        for (KeyedListNode* n = head; n; n = n->next) {
            if (n->key == key) {
                // Only the pointer is swapped: the node keeps its place in the order, count stays,
                // and the old data is left to its owner.
                n->data = data;
                return data;
            }
        }
    }
    auto* node = new (std::nothrow) KeyedListNode;
    if (!node) return nullptr;
    node->key = key;
    node->data = data;
    node->prev = tail;
    node->next = nullptr;
    if (tail) tail->next = node;
    tail = node;
    if (!head) head = node;
    ++count;
    return node;
}

void KeyedList::Remove(int32_t key) {
    KeyedListNode* n = head;
    while (n && n->key != key) n = n->next;
    if (!n) return;
    if (n->prev)
        n->prev->next = n->next;
    else
        head = n->next;
    // A sole node takes both else branches, leaving head and tail null as Add expects of an empty
    // list.
    if (n->next)
        n->next->prev = n->prev;
    else
        tail = n->prev;
    delete n;
    --count;
}

void* KeyedList::Find(int32_t key) const {
    for (KeyedListNode* n = head; n; n = n->next)
        if (n->key == key) return n->data;
    return nullptr;
}

void KeyedList::Clear() {
    KeyedListNode* n = head;
    while (n) {
        // The link is read first because the node is gone after the delete.
        KeyedListNode* next = n->next;
        delete n;
        n = next;
    }
    head = tail = nullptr;
    count = 0;
}

}  // namespace korvo
