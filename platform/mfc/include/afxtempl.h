// CList: the framework's doubly linked list of values, walked with POSITION cursors.
// Thread rule: none of its own; the owner guards it.
#pragma once

#include "afxwin.h"

#include <cstddef>

// Stores each value in its own heap node, linked both ways, and hands the node's address out as an
// opaque POSITION. Adding or removing other nodes does not move a node, so a position holds until
// its own node is removed. The ends and the count change together: an empty list has both ends
// null and a count of zero. A walk starts at GetHeadPosition and repeats GetNext until the
// position is null.
template <class TYPE, class ARG_TYPE = const TYPE&> class CList : public CObject {
    struct Node {
        Node* next;
        Node* prev;
        TYPE data;
    };

public:
    explicit CList(INT_PTR blockSize = 10) { (void)blockSize; }
    ~CList() override { RemoveAll(); }
    CList(const CList&) = delete;
    CList& operator=(const CList&) = delete;

    INT_PTR GetCount() const { return count_; }
    INT_PTR GetSize() const { return count_; }
    BOOL IsEmpty() const { return count_ == 0; }

    POSITION AddTail(ARG_TYPE value) {
        // The old tail's next, or head_ in an empty list, then points at the new node.
        Node* n = new Node{nullptr, tail_, value};
        (tail_ != nullptr ? tail_->next : head_) = n;
        tail_ = n;
        ++count_;
        return Pos(n);
    }
    POSITION AddHead(ARG_TYPE value) {
        Node* n = new Node{head_, nullptr, value};
        (head_ != nullptr ? head_->prev : tail_) = n;
        head_ = n;
        ++count_;
        return Pos(n);
    }
    void AddTail(const CList& other) {
        for (Node* n = other.head_; n != nullptr; n = n->next)
            AddTail(n->data);
    }
    void RemoveAll() {
        while (head_ != nullptr) {
            // Read before the delete, because the link lives in the node being freed.
            Node* next = head_->next;
            delete head_;
            head_ = next;
        }
        tail_ = nullptr;
        count_ = 0;
    }
    // Joins the neighbours, or head_ and tail_ at the ends, around the node before freeing it. The
    // position must be non-null and from this list.
    void RemoveAt(POSITION position) {
        Node* n = At(position);
        (n->prev != nullptr ? n->prev->next : head_) = n->next;
        (n->next != nullptr ? n->next->prev : tail_) = n->prev;
        delete n;
        --count_;
    }

    POSITION GetHeadPosition() const { return Pos(head_); }
    TYPE& GetHead() { return head_->data; }
    const TYPE& GetHead() const { return head_->data; }
    TYPE& GetTail() { return tail_->data; }
    const TYPE& GetTail() const { return tail_->data; }
    // The value at position; position moves on to the next one (NULL past the end).
    TYPE& GetNext(POSITION& position) {
        Node* n = At(position);
        // Advancing first means the caller may remove the node just visited and still go on
        // walking.
        position = Pos(n->next);
        return n->data;
    }
    const TYPE& GetNext(POSITION& position) const {
        const Node* n = At(position);
        position = Pos(n->next);
        return n->data;
    }
    TYPE& GetAt(POSITION position) { return At(position)->data; }
    const TYPE& GetAt(POSITION position) const { return At(position)->data; }
    POSITION Find(ARG_TYPE value, POSITION startAfter = nullptr) const {
        // The search begins behind startAfter, so passing the last match finds the next equal
        // value.
        Node* n = startAfter != nullptr ? At(startAfter)->next : head_;
        for (; n != nullptr; n = n->next)
            if (n->data == value) return Pos(n);
        return nullptr;
    }

private:
    static POSITION Pos(const Node* n) { return reinterpret_cast<POSITION>(const_cast<Node*>(n)); }
    static Node* At(POSITION p) { return reinterpret_cast<Node*>(p); }

    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    INT_PTR count_ = 0;
};
