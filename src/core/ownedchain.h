#pragma once

// A singly linked list whose nodes own the rest of it through their `next` pointer. Each node's
// destructor calls deleteChain(next): the nodes are deleted one after another, never recursively,
// so that a long list cannot exhaust the stack.
template<typename Node> void deleteChain(Node *first)
{
    while (first) {
        Node *following = first->next;
        first->next = nullptr;
        delete first;
        first = following;
    }
}
