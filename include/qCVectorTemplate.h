#pragma once
// qVectorTemplate<T>: the growable array in which the measurement classes keep
// their lists (pixel positions, profiles, transitions, samples, points).
//
// Elements are held by value in storage the list owns. Capacity grows
// 0 -> 8 -> 16 -> 32 -> ...; RemoveAll keeps the storage so that a list can be
// refilled without allocating. Copies (construction and assignment) are deep
// and keep the source's capacity.
//
// An index that is not below the element count is a programming error: the
// check is always compiled in (NDEBUG does not remove it), prints the failed
// condition and this header's name to stderr and aborts the program.
//
// Allocation failure throws std::bad_alloc and leaves the list as it was.

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void qVectorTemplateIndexFailure(const char* condition, int line) noexcept
{
    std::fprintf(stderr, "Assertion failed: %s, file qCVectorTemplate, line %d\n", condition, line);
    std::fflush(stderr);
    std::abort();
}

template <class T>
class qVectorTemplate {
public:
    qVectorTemplate() : m_un32NumElements(0), m_un32Capacity(0), m_pElements(nullptr) {}

    qVectorTemplate(const qVectorTemplate& other)
        : m_un32NumElements(0), m_un32Capacity(0), m_pElements(nullptr)
    {
        m_pElements = CopyStorage(other, other.m_un32Capacity);
        m_un32NumElements = other.m_un32NumElements;
        m_un32Capacity = other.m_un32Capacity;
    }

    // Same count and capacity as the source, in storage of its own.
    qVectorTemplate& operator=(const qVectorTemplate& other)
    {
        if (this != &other) {
            T* storage = CopyStorage(other, other.m_un32Capacity);
            delete[] m_pElements;
            m_pElements = storage;
            m_un32NumElements = other.m_un32NumElements;
            m_un32Capacity = other.m_un32Capacity;
        }
        return *this;
    }

    virtual ~qVectorTemplate() { delete[] m_pElements; }

    // Appends a copy of value. value may be an element of this list.
    void AddElement(const T& value)
    {
        if (m_un32NumElements >= m_un32Capacity) {
            const unsigned capacity = m_un32Capacity < 8 ? 8u : 2u * m_un32Capacity;
            T* storage = CopyStorage(*this, capacity);
            // The old storage is still alive here, so value stays readable.
            try {
                storage[m_un32NumElements] = value;
            } catch (...) {
                delete[] storage;
                throw;
            }
            delete[] m_pElements;
            m_pElements = storage;
            m_un32Capacity = capacity;
        } else {
            m_pElements[m_un32NumElements] = value;
        }
        ++m_un32NumElements;
    }

    unsigned GetNumElements() const { return m_un32NumElements; }
    unsigned GetCapacity() const { return m_un32Capacity; }

    // Makes the capacity at least n; the elements stay as they are.
    void Reserve(unsigned n)
    {
        if (n <= m_un32Capacity)
            return;
        T* storage = CopyStorage(*this, n);
        delete[] m_pElements;
        m_pElements = storage;
        m_un32Capacity = n;
    }

    T& operator[](unsigned index)
    {
        if (!((unsigned)index < (unsigned)m_un32NumElements))
            qVectorTemplateIndexFailure("(unsigned)index < (unsigned)m_un32NumElements", __LINE__);
        return m_pElements[index];
    }

    const T& operator[](unsigned index) const
    {
        if (!((unsigned)index < (unsigned)m_un32NumElements))
            qVectorTemplateIndexFailure("(unsigned)index < (unsigned)m_un32NumElements", __LINE__);
        return m_pElements[index];
    }

    void SetElement(unsigned index, const T& value)
    {
        if (!(index < m_un32NumElements))
            qVectorTemplateIndexFailure("index < m_un32NumElements", __LINE__);
        m_pElements[index] = value;
    }

    // Empties the list and keeps its storage.
    void RemoveAll() { m_un32NumElements = 0; }

protected:
    unsigned m_un32NumElements;
    unsigned m_un32Capacity;
    T* m_pElements;  // null while the capacity is 0

private:
    // New storage of `capacity` elements holding the source's elements in use
    // (capacity is at least their number); null for capacity 0.
    static T* CopyStorage(const qVectorTemplate& source, unsigned capacity)
    {
        if (capacity == 0)
            return nullptr;
        T* storage = new T[capacity];
        try {
            for (unsigned i = 0; i < source.m_un32NumElements; ++i)
                storage[i] = source.m_pElements[i];
        } catch (...) {
            delete[] storage;
            throw;
        }
        return storage;
    }
};
