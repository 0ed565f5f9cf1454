// The doubly linked list of records keyed by resource number, in insertion order, in which the
// record managers keep their records. The list never frees the data it points to.
#pragma once

#include <cstdint>

namespace korvo {

struct KeyedListNode {
    int32_t key = 0;
    void* data = nullptr;
    KeyedListNode* next = nullptr;
    KeyedListNode* prev = nullptr;
};

class KeyedList {
  public:
    KeyedList() = default;
    ~KeyedList();
    KeyedList(const KeyedList&) = delete;
    KeyedList& operator=(const KeyedList&) = delete;

    // Adds a node at the tail. Without allowDuplicate an existing node with the key (wherever it
    // sits) takes the data instead and `data` is returned. Returns the new node otherwise, or
    // null when no node could be allocated.
    void* Add(int32_t key, void* data, int allowDuplicate = 0, int ignored = 0);
    // Unlinks and frees the first node with the key (the data is not freed).
    void Remove(int32_t key);
    // Data of the first node with the key, or null.
    void* Find(int32_t key) const;
    int32_t GetCount() const { return count; }
    // Frees every node (not the data).
    void Clear();

    KeyedListNode* Head() const { return head; }
    KeyedListNode* Tail() const { return tail; }

    // Typed walk over the records: for (T* r : list.Records<T>()) ...
    template <typename T>
    struct Range {
        struct It {
            KeyedListNode* n;
            T* operator*() const { return static_cast<T*>(n->data); }
            It& operator++() {
                n = n->next;
                return *this;
            }
            bool operator!=(const It& o) const { return n != o.n; }
        };
        KeyedListNode* first;
        It begin() const { return {first}; }
        It end() const { return {nullptr}; }
    };
    template <typename T>
    Range<T> Records() const {
        return {head};
    }

  private:
    KeyedListNode* tail = nullptr;
    KeyedListNode* head = nullptr;
    int32_t count = 0;
};

}  // namespace korvo
