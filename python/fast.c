/* boxkit._fast: the calls of the Python module in C, over the same libboxkit.so.0 that the
 * module loaded with ctypes (it hands this module the functions' addresses, so both use one
 * copy of the library, whichever the module's loader found; this file links to no library).
 *
 * State is a PC's handle with the turn-taking of its calls, as the module's Python _State has
 * it: a lock held by one thread at a time (again and again inside its own callbacks), the depth
 * of calls into the library, the first exception a callback raised. Method is a routine or
 * builtin as a method of PC: a descriptor called with the PC first (vectorcall, no bound
 * method made), which converts the arguments straight into boxkit_args, calls boxkit_invoke
 * and converts the result. Each distinct list or tuple becomes one C array however often it is
 * reached, so that the library's checks see shared structure as shared and a list inside
 * itself as nesting without end; arrays deeper than the library takes are not filled, since the
 * library refuses them before reading an element. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <datetime.h>
#include <structmember.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "boxkit.h"

#define MAX_DEPTH BOXKIT_MAX_DEPTH
/* The same words as the ctypes calls' _OVERFLOW_MESSAGE. */
#define OVERFLOW_MESSAGE "boxkit: an int too large to be a number (beyond about 1.8e308)"

typedef int (*invoke_fn)(boxkit_pc*, const boxkit_callee*, const boxkit_arg*, size_t, boxkit_value*);
typedef const boxkit_value* (*ref_fn)(const boxkit_pc*, size_t);
typedef const char* (*last_error_fn)(void);

static invoke_fn lib_invoke;
static ref_fn lib_ref;
static last_error_fn lib_last_error;
static PyObject* block_value;  /* boxkit.BLOCK */
static PyObject* ref_type;     /* boxkit.Ref */
static PyObject* make_error;   /* boxkit._error(status, message) -> exception */
static PyObject* encode_str;   /* boxkit.cp437_bytes */
static PyObject* closed_error; /* boxkit.ClosedError */
static PyObject* limit_error;  /* boxkit._limit_error(handle, status, path, count) -> exception */
static PyObject* str_value;    /* "value" */

/* ---- A call's conversion ---------------------------------------------------------------- */

typedef struct {
    /* Not a reference of its own: the list is held through Conv's keep. NULL marks an empty slot
       in the table. */
    PyObject* list;
    boxkit_value* elems;
} Made;

/* What one call needs while its arguments are in C form. It must start zeroed and end with
   conv_done, which runs only after the library has returned, because the argument values point
   into what is held here. */
typedef struct {
    /* Arrays made for distinct lists, found by the list's address (open addressing). */
    Made* made;
    /* The capacity is zero or a power of two, since slots are found by masking. */
    size_t made_cap, made_used;
    /* Objects held until the call returns: bytes made from str, and every object reached
     * through a list or a Ref, which another thread could drop while the GIL is released. */
    PyObject** keep;
    size_t keep_cap, keep_used;
    /* One block for each distinct list, so growing this table of pointers moves no block that a
       value already points to. */
    boxkit_value** allocs;
    size_t allocs_cap, allocs_used;
} Conv;

/* Takes a reference of its own, so the caller still drops any it has. The result of the realloc
   goes to a separate variable: on failure the old table stays in place and conv_done can still
   release what it holds. */
static int conv_keep(Conv* c, PyObject* o) {
    if (c->keep_used == c->keep_cap) {
        size_t cap = c->keep_cap ? 2 * c->keep_cap : 16;
        PyObject** p = PyMem_Realloc(c->keep, cap * sizeof *p);
        if (p == NULL) return -1;
        c->keep = p;
        c->keep_cap = cap;
    }
    Py_INCREF(o);
    c->keep[c->keep_used++] = o;
    return 0;
}

/* Returns a zeroed block that conv_done frees. Room in the table is made before the block itself,
   so a block that was allocated can always be recorded. An empty list still gets one element, as
   NULL means failure here. */
static boxkit_value* conv_alloc(Conv* c, size_t n) {
    if (c->allocs_used == c->allocs_cap) {
        size_t cap = c->allocs_cap ? 2 * c->allocs_cap : 8;
        boxkit_value** p = PyMem_Realloc(c->allocs, cap * sizeof *p);
        if (p == NULL) return NULL;
        c->allocs = p;
        c->allocs_cap = cap;
    }
    boxkit_value* v = PyMem_Calloc(n ? n : 1, sizeof *v); /* zero: NIL */
    if (v == NULL) return NULL;
    c->allocs[c->allocs_used++] = v;
    return v;
}

/* The lowest address bits hardly differ between aligned objects, so they are shifted out before
   mixing. The mask needs cap to be a power of two. */
static size_t slot_of(PyObject* o, size_t cap) { return ((uintptr_t)o >> 4) * 11400714819323198485ull & (cap - 1); }

/* Compares identity, not contents: two equal lists are separate entries. The probing ends because
   made_add leaves at least half of the slots empty. */
static Made* made_find(Conv* c, PyObject* list) {
    if (c->made_cap == 0) return NULL;
    for (size_t k = slot_of(list, c->made_cap);; k = (k + 1) & (c->made_cap - 1)) {
        if (c->made[k].list == list) return &c->made[k];
        if (c->made[k].list == NULL) return NULL;
    }
}

/* The list must not be in the table yet, as no check is made for duplicates. The table stays at
   most half full: with 16 slots the eighth entry fits (2 * 8 = 16), while the ninth (18) doubles
   it to 32 first. */
static int made_add(Conv* c, PyObject* list, boxkit_value* elems) {
    if (2 * (c->made_used + 1) > c->made_cap) {
        size_t cap = c->made_cap ? 2 * c->made_cap : 16;
        Made* fresh = PyMem_Calloc(cap, sizeof *fresh);
        if (fresh == NULL) return -1;
        for (size_t k = 0; k < c->made_cap; ++k) {
            if (c->made[k].list == NULL) continue;
            /* The slot depends on the capacity, so entries have to be placed anew and cannot be
               copied across in order. */
            size_t s = slot_of(c->made[k].list, cap);
            while (fresh[s].list != NULL) s = (s + 1) & (cap - 1);
            fresh[s] = c->made[k];
        }
        PyMem_Free(c->made);
        c->made = fresh;
        c->made_cap = cap;
    }
    size_t s = slot_of(list, c->made_cap);
    while (c->made[s].list != NULL) s = (s + 1) & (c->made_cap - 1);
    c->made[s].list = list;
    c->made[s].elems = elems;
    c->made_used++;
    return 0;
}

/* Frees whatever a call gathered, also after a conversion that stopped halfway, since the used
   counts cover only completed entries. It drops Python references and so needs the GIL. */
static void conv_done(Conv* c) {
    for (size_t k = 0; k < c->keep_used; ++k) Py_DECREF(c->keep[k]);
    for (size_t k = 0; k < c->allocs_used; ++k) PyMem_Free(c->allocs[k]);
    PyMem_Free(c->keep);
    PyMem_Free(c->allocs);
    PyMem_Free(c->made);
    memset(c, 0, sizeof *c);
}

static int is_ref(PyObject* o) { return PyObject_TypeCheck(o, (PyTypeObject*)ref_type); }

static const char ref_in_array[] = "boxkit.Ref passes a variable by reference, and only as an argument of a call";

/* ---- A call's measure ------------------------------------------------------------------- */

/* The library's check of a call's limits, in the library's order, made on the Python values
 * before anything is laid out, so that a refused call costs no memory. Every visit counts: a
 * list reached twice counts twice, as the library counts it. */
typedef struct {
    size_t values, bytes;
    Py_ssize_t path[MAX_DEPTH + 2]; /* the argument, then each element, from 1 */
    int steps;
    int status;   /* the refusal's BOXKIT_ERR_ code */
    size_t count; /* the length it names; for TOO_LARGE 0 (values) or 1 (bytes) */
} Measure;

/* 1 when o is within the limits, 0 when refused (m says where and why), -1 with an exception. */
static int measure(Measure* m, PyObject* o, int depth) {
    Py_ssize_t len = -1;
    if (PyBytes_Check(o)) len = PyBytes_GET_SIZE(o);
    else if (PyUnicode_Check(o)) len = PyUnicode_GET_LENGTH(o); /* one byte a character */
    else if (PyByteArray_Check(o)) len = PyByteArray_GET_SIZE(o);
    else if (PyMemoryView_Check(o)) len = PyMemoryView_GET_BUFFER(o)->len;
    if (len >= 0) {
        if ((size_t)len > BOXKIT_MAX_STRING) {
            m->status = BOXKIT_ERR_STRING_TOO_LONG;
            m->count = (size_t)len;
            return 0;
        }
        m->bytes += (size_t)len + 1;
        if (m->bytes > BOXKIT_MAX_TOTAL_BYTES) {
            m->status = BOXKIT_ERR_TOO_LARGE;
            m->count = 1;
            return 0;
        }
        return 1;
    }
    if (!PyList_Check(o) && !PyTuple_Check(o)) return 1;
    if (depth > MAX_DEPTH) {
        m->status = BOXKIT_ERR_TOO_DEEP;
        return 0;
    }
    const Py_ssize_t n = Py_SIZE(o);
    if ((size_t)n > BOXKIT_MAX_ARRAY) {
        m->status = BOXKIT_ERR_ARRAY_TOO_LONG;
        m->count = (size_t)n;
        return 0;
    }
    m->values += (size_t)n;
    if (m->values > BOXKIT_MAX_TOTAL_VALUES) {
        m->status = BOXKIT_ERR_TOO_LARGE;
        m->count = 0;
        return 0;
    }
    const int is_list = PyList_Check(o);
    for (Py_ssize_t k = 0; k < n && k < Py_SIZE(o); ++k) {
        PyObject* e = is_list ? PyList_GET_ITEM(o, k) : PyTuple_GET_ITEM(o, k);
        if (is_ref(e)) {
            PyErr_SetString(PyExc_TypeError, ref_in_array);
            return -1;
        }
        m->path[m->steps++] = k + 1;
        /* Nothing here runs Python code, so the list cannot change under the walk. */
        const int r = measure(m, e, depth + 1);
        if (r <= 0) return r;
        m->steps--;
    }
    return 1;
}

/* Measures the n arguments at argv (a Ref's value for a Ref); 0 with the refusal raised as the
 * library would raise it, -1 with another exception, 1 when the call may be laid out. */
static int measure_call(const boxkit_callee* callee, PyObject* const* argv, size_t n) {
    Measure m;
    m.values = n;
    m.bytes = 0;
    m.steps = 0;
    m.status = 0;
    m.count = 0;
    int r = 1;
    if (n > BOXKIT_MAX_ARGS) {
        m.status = BOXKIT_ERR_TOO_MANY_ARGS;
        m.count = n;
        r = 0;
    }
    for (size_t k = 0; r == 1 && k < n; ++k) {
        PyObject* a = argv[k];
        PyObject* value = a;
        if (is_ref(a)) {
            value = PyObject_GetAttr(a, str_value);
            if (value == NULL) return -1;
        }
        m.path[0] = (Py_ssize_t)k + 1;
        m.steps = 1;
        r = measure(&m, value, 1);
        if (value != a) Py_DECREF(value);
    }
    if (r != 0) return r;
    PyObject* path = PyTuple_New(m.steps);
    if (path == NULL) return -1;
    for (int k = 0; k < m.steps; ++k) {
        PyObject* step = PyLong_FromSsize_t(m.path[k]);
        if (step == NULL) {
            Py_DECREF(path);
            return -1;
        }
        PyTuple_SET_ITEM(path, k, step);
    }
    PyObject* exc = PyObject_CallFunction(limit_error, "NiNn", PyLong_FromVoidPtr((void*)callee), m.status, path,
                                          (Py_ssize_t)m.count);
    if (exc == NULL) return -1;
    PyErr_SetObject((PyObject*)Py_TYPE(exc), exc);
    Py_DECREF(exc);
    return 0;
}

/* Fills v from o; held says whether o is held by the caller for the call (an argument) or was
 * reached through a list or a Ref. Returns -1 with an exception set. */
static int fill(Conv* c, boxkit_value* v, PyObject* o, int depth, int held) {
    if (o == Py_None) {
        v->type = BOXKIT_NIL;
    } else if (o == Py_True || o == Py_False) {
        v->type = BOXKIT_LOGICAL;
        v->u.logical = o == Py_True;
    } else if (PyLong_Check(o)) {
        int overflow = 0;
        long long n = PyLong_AsLongLongAndOverflow(o, &overflow);
        if (overflow == 0 && n == -1 && PyErr_Occurred()) return -1;
        if (overflow == 0 && n >= INT32_MIN && n <= INT32_MAX) {
            v->type = BOXKIT_INTEGER;
            v->u.integer = (int32_t)n;
        } else {
            v->type = BOXKIT_DOUBLE;
            double d = PyLong_AsDouble(o);
            if (d == -1.0 && PyErr_Occurred()) {
                /* Beyond the largest double: refused, never taken as an infinity. */
                if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return -1;
                PyErr_Clear();
                PyErr_SetString(PyExc_OverflowError, OVERFLOW_MESSAGE);
                return -1;
            }
            v->u.number = d;
        }
    } else if (PyFloat_Check(o)) {
        v->type = BOXKIT_DOUBLE;
        v->u.number = PyFloat_AS_DOUBLE(o);
    } else if (PyBytes_Check(o)) {
        if (!held && conv_keep(c, o) < 0) return -1;
        v->type = BOXKIT_CHARACTER;
        v->u.str.bytes = PyBytes_AS_STRING(o);
        v->u.str.len = (size_t)PyBytes_GET_SIZE(o);
    } else if (PyUnicode_Check(o)) {
        v->type = BOXKIT_CHARACTER;
        if (PyUnicode_IS_ASCII(o)) {
            /* ASCII, control characters included, is its own code page 437 bytes. */
            if (!held && conv_keep(c, o) < 0) return -1;
            v->u.str.bytes = (const char*)PyUnicode_1BYTE_DATA(o);
            v->u.str.len = (size_t)PyUnicode_GET_LENGTH(o);
        } else {
            PyObject* b = PyObject_CallOneArg(encode_str, o);
            if (b == NULL) return -1;
            int kept = conv_keep(c, b);
            Py_DECREF(b);
            if (kept < 0) return -1;
            v->u.str.bytes = PyBytes_AS_STRING(b);
            v->u.str.len = (size_t)PyBytes_GET_SIZE(b);
        }
    } else if (PyList_Check(o) || PyTuple_Check(o)) {
        v->type = BOXKIT_ARRAY;
        Made* m = made_find(c, o);
        if (m != NULL) {
            v->u.array.elems = m->elems;
            v->u.array.len = (size_t)Py_SIZE(o);
            return 0;
        }
        /* The list's length now; what another thread does to it later is not this call's. */
        const Py_ssize_t n = Py_SIZE(o);
        boxkit_value* elems = conv_alloc(c, (size_t)n);
        if (elems == NULL || conv_keep(c, o) < 0 || made_add(c, o, elems) < 0) {
            PyErr_NoMemory();
            return -1;
        }
        v->u.array.elems = elems;
        v->u.array.len = (size_t)n;
        if (depth > MAX_DEPTH) return 0;
        const int is_list = PyList_Check(o);
        for (Py_ssize_t k = 0; k < n; ++k) {
            /* Read afresh each time: encoding a str runs Python code, which may change a list
             * (a finalizer); what is gone by then stays NIL. */
            if (k >= Py_SIZE(o)) break;
            PyObject* e = is_list ? PyList_GET_ITEM(o, k) : PyTuple_GET_ITEM(o, k);
            if (is_ref(e)) {
                PyErr_SetString(PyExc_TypeError, ref_in_array);
                return -1;
            }
            Py_INCREF(e);
            const int filled = fill(c, &elems[k], e, depth + 1, 0);
            Py_DECREF(e);
            if (filled < 0) return -1;
        }
    } else if (PyDate_Check(o)) {
        v->type = BOXKIT_DATE;
        v->u.date.year = PyDateTime_GET_YEAR(o);
        v->u.date.month = PyDateTime_GET_MONTH(o);
        v->u.date.day = PyDateTime_GET_DAY(o);
    } else if (PyByteArray_Check(o) || PyMemoryView_Check(o)) {
        PyObject* b = PyBytes_FromObject(o);
        if (b == NULL) return -1;
        int kept = conv_keep(c, b);
        Py_DECREF(b);
        if (kept < 0) return -1;
        v->type = BOXKIT_CHARACTER;
        v->u.str.bytes = PyBytes_AS_STRING(b);
        v->u.str.len = (size_t)PyBytes_GET_SIZE(b);
    } else if (is_ref(o)) {
        PyErr_SetString(PyExc_TypeError, ref_in_array);
        return -1;
    } else {
        v->type = BOXKIT_OTHER;
    }
    return 0;
}

/* A C value as Python's; given, the Python value handed in for it: an int sent as a double
 * comes back that int when the double is exactly it. */
static PyObject* python_of(const boxkit_value* v, PyObject* given) {
    switch (v->type) {
        case BOXKIT_NIL: Py_RETURN_NONE;
        case BOXKIT_CHARACTER: return PyBytes_FromStringAndSize(v->u.str.len ? v->u.str.bytes : "", (Py_ssize_t)v->u.str.len);
        case BOXKIT_INTEGER: return PyLong_FromLong(v->u.integer);
        case BOXKIT_DOUBLE: {
            const double d = v->u.number;
            /* The test for a whole number is needed because PyLong_FromDouble cuts off fractions.
               3000000000 went out as a double and comes back as that int; 9007199254740993 was
               rounded to 9007199254740992 on the way, so it differs and a float is returned. The
               exact type check leaves bool out. */
            if (given != NULL && PyLong_CheckExact(given) && isfinite(d) && d == floor(d)) {
                PyObject* back = PyLong_FromDouble(d);
                if (back == NULL) return NULL;
                const int same = PyObject_RichCompareBool(back, given, Py_EQ);
                Py_DECREF(back);
                if (same < 0) return NULL;
                if (same) {
                    Py_INCREF(given);
                    return given;
                }
            }
            return PyFloat_FromDouble(d);
        }
        case BOXKIT_LOGICAL: return PyBool_FromLong(v->u.logical);
        case BOXKIT_DATE: return PyDate_FromDate(v->u.date.year, v->u.date.month, v->u.date.day);
        case BOXKIT_ARRAY: {
            const Py_ssize_t n = (Py_ssize_t)v->u.array.len;
            /* Elements are paired with the old ones by position, which has a meaning only while
               the lengths agree; otherwise numbers inside come back by their C type alone. */
            int parallel = given != NULL && (PyList_Check(given) || PyTuple_Check(given)) && Py_SIZE(given) == n;
            PyObject* out = PyList_New(n);
            if (out == NULL) return NULL;
            for (Py_ssize_t k = 0; k < n; ++k) {
                PyObject* g = parallel ? (PyList_Check(given) ? PyList_GET_ITEM(given, k) : PyTuple_GET_ITEM(given, k)) : NULL;
                Py_XINCREF(g);
                PyObject* e = python_of(&v->u.array.elems[k], g);
                Py_XDECREF(g);
                if (e == NULL) {
                    /* Slots not yet set are NULL, which the list's deallocation accepts, so a
                       half-built list can simply be dropped. */
                    Py_DECREF(out);
                    return NULL;
                }
                PyList_SET_ITEM(out, k, e);
            }
            return out;
        }
        /* Types without a Python counterpart here all become the one BLOCK object. */
        default: Py_INCREF(block_value); return block_value;
    }
}

/* ---- State ------------------------------------------------------------------------------ */

typedef struct {
    PyObject_HEAD
    PyObject* pc;          /* the handle as an int, or None once closed */
    /* The same address as pc in C form; NULL once closed, which is what state_call tests. */
    boxkit_pc* handle;
    /* Zero means that no call is inside the library. Above zero, a further call comes from a
       callback. */
    int depth;
    int paced;
    /* An owned reference or NULL. The outermost call clears it before entering the library and
       takes it out afterwards. */
    PyObject* pending;
    PyThread_type_lock lock;
    /* Meaningful only together with count, and both are read and written with the GIL held. */
    unsigned long owner;   /* the thread that holds the lock, while count > 0 */
    long count;
    boxkit_arg* args;      /* reused from call to call */
    size_t args_cap;
} State;

/* Makes the thread lock re-entrant by counting, because a callback on the holding thread calls in
   again and would otherwise wait for itself. Each success needs one state_release from the same
   thread. */
static int state_acquire(State* s) {
    const unsigned long me = PyThread_get_thread_ident();
    if (s->count > 0 && s->owner == me) {
        s->count++;
        return 0;
    }
    if (!PyThread_acquire_lock(s->lock, NOWAIT_LOCK)) {
        int got;
        /* The GIL must be released while waiting: the holder of the lock may need it to finish its
           call, and neither thread would then get on. */
        Py_BEGIN_ALLOW_THREADS
        got = PyThread_acquire_lock(s->lock, WAIT_LOCK);
        Py_END_ALLOW_THREADS
        if (!got) {
            PyErr_SetString(PyExc_RuntimeError, "boxkit: cannot take the PC's lock");
            return -1;
        }
    }
    s->owner = me;
    s->count = 1;
    return 0;
}

static void state_release(State* s) {
    /* The owner is cleared before the lock is given up, as the next thread writes its own there. */
    if (--s->count == 0) {
        s->owner = 0;
        PyThread_release_lock(s->lock);
    }
}

static int state_init(State* s, PyObject* args, PyObject* kwds) {
    PyObject* pc;
    /* The handle arrives as a Python int holding the address. The State does not free what it
       points to. */
    if (!PyArg_ParseTuple(args, "O!", &PyLong_Type, &pc)) return -1;
    if (kwds != NULL && PyDict_Size(kwds) != 0) {
        PyErr_SetString(PyExc_TypeError, "State takes no keyword arguments");
        return -1;
    }
    void* p = PyLong_AsVoidPtr(pc);
    if (p == NULL && PyErr_Occurred()) return -1;
    /* The lock is made once, so running __init__ again replaces the handle but keeps a lock that
       may be in use. */
    if (s->lock == NULL) {
        s->lock = PyThread_allocate_lock();
        if (s->lock == NULL) {
            PyErr_NoMemory();
            return -1;
        }
    }
    Py_INCREF(pc);
    Py_XSETREF(s->pc, pc);
    s->handle = p;
    return 0;
}

static void state_dealloc(State* s) {
    Py_XDECREF(s->pc);
    Py_XDECREF(s->pending);
    if (s->lock != NULL) PyThread_free_lock(s->lock);
    PyMem_Free(s->args);
    Py_TYPE(s)->tp_free((PyObject*)s);
}

static PyObject* state_get_pc(State* s, void* closure) {
    (void)closure;
    /* Before __init__ has run the field is NULL, which reads as None, the same as closed. */
    PyObject* pc = s->pc ? s->pc : Py_None;
    Py_INCREF(pc);
    return pc;
}

static int state_set_pc(State* s, PyObject* value, void* closure) {
    (void)closure;
    /* Deleting the attribute arrives here as NULL and is refused too. Only None is accepted, and
       there is no way back from it, other than __init__. */
    if (value != Py_None) {
        PyErr_SetString(PyExc_ValueError, "a PC's handle is only ever cleared");
        return -1;
    }
    Py_INCREF(Py_None);
    Py_XSETREF(s->pc, Py_None);
    s->handle = NULL;
    return 0;
}

/* Lets Python code keep the PC's turn over several calls with a with statement; calls made inside
   it on the same thread only raise the count. */
static PyObject* state_enter(State* s, PyObject* unused) {
    (void)unused;
    if (state_acquire(s) < 0) return NULL;
    Py_INCREF(s);
    return (PyObject*)s;
}

static PyObject* state_exit(State* s, PyObject* const* args, Py_ssize_t nargs) {
    (void)args;
    (void)nargs;
    /* Returning None lets an exception from the with body go on. */
    state_release(s);
    Py_RETURN_NONE;
}

/* Sets the exception and returns NULL. Undecodable bytes in the library's message are replaced, so
   that a bad character does not hide the real error. */
static PyObject* raise_status(int status) {
    const char* message = lib_last_error();
    PyObject* text = PyUnicode_DecodeUTF8(message ? message : "", message ? (Py_ssize_t)strlen(message) : 0, "replace");
    if (text == NULL) return NULL;
    /* The N format hands over the reference to text, so it is not dropped here, whether the call
       succeeds or not. */
    PyObject* exc = PyObject_CallFunction(make_error, "iN", status, text);
    if (exc == NULL) return NULL;
    PyErr_SetObject((PyObject*)Py_TYPE(exc), exc);
    Py_DECREF(exc);
    return NULL;
}

/* Calls callee with the n arguments at argv. */
static PyObject* state_call(State* s, const boxkit_callee* callee, PyObject* const* argv, size_t n) {
    if (lib_invoke == NULL) {
        PyErr_SetString(PyExc_RuntimeError, "boxkit._fast: init() has not been given the library");
        return NULL;
    }
    if (state_acquire(s) < 0) return NULL;
    PyObject* out = NULL;
    Conv c;
    memset(&c, 0, sizeof c);
    boxkit_arg* args = s->args;
    int outer = s->depth == 0;
    if (s->handle == NULL) {
        PyErr_SetString(closed_error, "boxkit: this PC is closed");
        goto done;
    }
    if (measure_call(callee, argv, n) <= 0) goto done;
    if (!outer || n > s->args_cap) {
        /* A call from inside a callback gets arrays of its own: the outer call's are in use. */
        args = PyMem_Malloc((n ? n : 1) * sizeof *args);
        if (args == NULL) {
            PyErr_NoMemory();
            goto done;
        }
        if (outer) {
            PyMem_Free(s->args);
            s->args = args;
            s->args_cap = n;
        }
    }
    int refs = 0;
    for (size_t k = 0; k < n; ++k) {
        PyObject* a = argv[k];
        if (is_ref(a)) {
            PyObject* value = PyObject_GetAttr(a, str_value);
            if (value == NULL) goto done;
            int kept = conv_keep(&c, value);
            Py_DECREF(value);
            if (kept < 0 || fill(&c, &args[k].value, value, 1, 1) < 0) goto done;
            args[k].by_ref = 1;
            refs = 1;
        } else {
            if (fill(&c, &args[k].value, a, 1, 1) < 0) goto done;
            args[k].by_ref = 0;
        }
    }
    if (outer) Py_CLEAR(s->pending);
    s->depth++;
    boxkit_value result;
    int status;
    if (s->paced) {
        /* The call may sleep through its waits: other threads run meanwhile. */
        Py_BEGIN_ALLOW_THREADS
        status = lib_invoke(s->handle, callee, args, n, &result);
        Py_END_ALLOW_THREADS
    } else {
        status = lib_invoke(s->handle, callee, args, n, &result);
    }
    s->depth--;
    PyObject* pending = NULL;
    if (s->depth == 0) {
        pending = s->pending;
        s->pending = NULL;
    } else {
        Py_XINCREF(s->pending);
        pending = s->pending;
    }
    if (status != BOXKIT_OK) {
        Py_XDECREF(pending);
        raise_status(status);
        goto done;
    }
    if (refs) {
        for (size_t k = 0; k < n; ++k) {
            if (!args[k].by_ref) continue;
            const boxkit_value* back = lib_ref(s->handle, k);
            if (back == NULL) continue;
            PyObject* given = PyObject_GetAttr(argv[k], str_value);
            if (given == NULL) {
                Py_XDECREF(pending);
                goto done;
            }
            PyObject* v = python_of(back, given);
            Py_DECREF(given);
            if (v == NULL || PyObject_SetAttr(argv[k], str_value, v) < 0) {
                Py_XDECREF(v);
                Py_XDECREF(pending);
                goto done;
            }
            Py_DECREF(v);
        }
    }
    out = python_of(&result, NULL);
    if (pending != NULL) {
        Py_XDECREF(out);
        out = NULL;
        PyErr_SetObject((PyObject*)Py_TYPE(pending), pending);
        Py_DECREF(pending);
    }
done:
    if (args != s->args) PyMem_Free(args);
    conv_done(&c);
    state_release(s);
    return out;
}

/* Calls a callee by its address without a Method object. The tuple's items are passed on in place;
   the caller's reference to the tuple keeps them alive. */
static PyObject* state_invoke(State* s, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 2 || !PyTuple_Check(args[1])) {
        PyErr_SetString(PyExc_TypeError, "invoke(handle, args) takes a handle and a tuple");
        return NULL;
    }
    void* callee = PyLong_AsVoidPtr(args[0]);
    if (callee == NULL) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "no callee");
        return NULL;
    }
    PyObject* tuple = args[1];
    return state_call(s, callee, ((PyTupleObject*)tuple)->ob_item, (size_t)PyTuple_GET_SIZE(tuple));
}

static PyMethodDef state_methods[] = {
    {"__enter__", (PyCFunction)state_enter, METH_NOARGS, NULL},
    {"__exit__", (PyCFunction)(void (*)(void))state_exit, METH_FASTCALL, NULL},
    {"invoke", (PyCFunction)(void (*)(void))state_invoke, METH_FASTCALL,
     "invoke(handle, args): calls the callee of that handle with the tuple's arguments."},
    {NULL, NULL, 0, NULL},
};

static PyMemberDef state_members[] = {
    {"depth", T_INT, offsetof(State, depth), 0, "how deep this PC's thread is inside calls into the library"},
    {"paced", T_BOOL, offsetof(State, paced), 0, "whether calls may sleep (then other threads run meanwhile)"},
    {"pending", T_OBJECT, offsetof(State, pending), 0, "the first exception a callback raised"},
    {NULL, 0, 0, 0, NULL},
};

static PyGetSetDef state_getset[] = {
    {"pc", (getter)state_get_pc, (setter)state_set_pc, "the PC's handle, None once closed", NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

static PyTypeObject StateType = {
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = "boxkit._fast.State",
    .tp_basicsize = sizeof(State),
    .tp_dealloc = (destructor)state_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "A PC's handle with the turn-taking of its calls.",
    .tp_methods = state_methods,
    .tp_members = state_members,
    .tp_getset = state_getset,
    .tp_init = (initproc)state_init,
    .tp_new = PyType_GenericNew,
};

/* ---- Method ----------------------------------------------------------------------------- */

typedef struct {
    /* The callee is a plain address and is not freed with the object. The vectorcall field holds
       the function the interpreter calls, found through the offset declared in the type. */
    PyObject_HEAD
    const boxkit_callee* callee;
    PyObject* name;
    PyObject* qualname;
    PyObject* doc;
    vectorcallfunc vectorcall;
} Method;

static PyObject* str_st; /* "_st" */

static PyObject* method_vectorcall(Method* m, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    /* The raw count can carry a flag bit in addition to the number of arguments, which the macro
       removes. */
    const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    if (kwnames != NULL && PyTuple_GET_SIZE(kwnames) != 0) {
        PyErr_Format(PyExc_TypeError, "%U takes no keyword arguments", m->name);
        return NULL;
    }
    if (nargs < 1) {
        PyErr_Format(PyExc_TypeError, "%U is a method of boxkit.PC", m->name);
        return NULL;
    }
    PyObject* st = PyObject_GetAttr(args[0], str_st);
    if (st == NULL) return NULL;
    /* The cast below relies on this check, as _st is an ordinary attribute that could hold
       anything. The reference from PyObject_GetAttr keeps the State alive through the call, even
       if the PC lets go of it. */
    if (!PyObject_TypeCheck(st, &StateType)) {
        Py_DECREF(st);
        PyErr_Format(PyExc_TypeError, "%U is a method of boxkit.PC", m->name);
        return NULL;
    }
    PyObject* out = state_call((State*)st, m->callee, args + 1, (size_t)(nargs - 1));
    Py_DECREF(st);
    return out;
}

/* Looked up on the class, the Method returns itself; on an instance it gives a bound method. A
   direct pc.name(...) call skips this, since the type's method descriptor flag lets the
   interpreter pass the PC as first argument. */
static PyObject* method_get(PyObject* self, PyObject* obj, PyObject* type) {
    (void)type;
    if (obj == NULL || obj == Py_None) {
        Py_INCREF(self);
        return self;
    }
    return PyMethod_New(self, obj);
}

static PyObject* method_new(PyTypeObject* type, PyObject* args, PyObject* kwds) {
    PyObject *handle, *name, *qualname, *doc;
    (void)kwds;
    if (!PyArg_ParseTuple(args, "O!UUU", &PyLong_Type, &handle, &name, &qualname, &doc)) return NULL;
    void* callee = PyLong_AsVoidPtr(handle);
    /* A zero handle converts without an exception, so one is set here; otherwise NULL would be
       returned with no error. */
    if (callee == NULL) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "no callee");
        return NULL;
    }
    Method* m = (Method*)type->tp_alloc(type, 0);
    if (m == NULL) return NULL;
    m->callee = callee;
    Py_INCREF(name);
    m->name = name;
    Py_INCREF(qualname);
    m->qualname = qualname;
    Py_INCREF(doc);
    m->doc = doc;
    m->vectorcall = (vectorcallfunc)method_vectorcall;
    return (PyObject*)m;
}

static void method_dealloc(Method* m) {
    Py_XDECREF(m->name);
    Py_XDECREF(m->qualname);
    Py_XDECREF(m->doc);
    Py_TYPE(m)->tp_free((PyObject*)m);
}

static PyObject* method_repr(Method* m) { return PyUnicode_FromFormat("<boxkit method %U>", m->qualname); }

static PyMemberDef method_members[] = {
    {"__name__", T_OBJECT, offsetof(Method, name), READONLY, NULL},
    {"__qualname__", T_OBJECT, offsetof(Method, qualname), READONLY, NULL},
    {"__doc__", T_OBJECT, offsetof(Method, doc), READONLY, NULL},
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(Method, vectorcall), READONLY, NULL},
    {NULL, 0, 0, 0, NULL},
};

static PyTypeObject MethodType = {
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = "boxkit._fast.Method",
    .tp_basicsize = sizeof(Method),
    .tp_dealloc = (destructor)method_dealloc,
    .tp_vectorcall_offset = offsetof(Method, vectorcall),
    .tp_call = PyVectorcall_Call,
    .tp_repr = (reprfunc)method_repr,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_METHOD_DESCRIPTOR,
    .tp_doc = "A routine or builtin of the library as a method of boxkit.PC.",
    .tp_members = method_members,
    .tp_descr_get = method_get,
    .tp_new = method_new,
};

/* ---- The module ------------------------------------------------------------------------- */

static void* address_of(PyObject* addresses, const char* name) {
    /* A borrowed reference, so there is nothing to drop. A missing name sets no exception by
       itself, hence the ImportError. */
    PyObject* a = PyDict_GetItemString(addresses, name);
    if (a == NULL) {
        PyErr_Format(PyExc_ImportError, "boxkit._fast: no address for %s", name);
        return NULL;
    }
    return PyLong_AsVoidPtr(a);
}

static PyObject* fast_init(PyObject* module, PyObject* args) {
    PyObject *addresses, *block, *ref, *error, *encode, *closed, *limit;
    (void)module;
    if (!PyArg_ParseTuple(args, "O!OOOOOO", &PyDict_Type, &addresses, &block, &ref, &error, &encode, &closed, &limit))
        return NULL;
    if (!PyType_Check(ref) || !PyCallable_Check(error) || !PyCallable_Check(encode) || !PyExceptionClass_Check(closed) ||
        !PyCallable_Check(limit)) {
        PyErr_SetString(PyExc_TypeError, "init(addresses, BLOCK, Ref, error, encode, ClosedError, limit_error)");
        return NULL;
    }
    lib_invoke = (invoke_fn)address_of(addresses, "boxkit_invoke");
    lib_ref = (ref_fn)address_of(addresses, "boxkit_ref");
    lib_last_error = (last_error_fn)address_of(addresses, "boxkit_last_error");
    if (lib_invoke == NULL || lib_ref == NULL || lib_last_error == NULL) return NULL;
    Py_INCREF(block);
    Py_XSETREF(block_value, block);
    Py_INCREF(ref);
    Py_XSETREF(ref_type, ref);
    Py_INCREF(error);
    Py_XSETREF(make_error, error);
    Py_INCREF(encode);
    Py_XSETREF(encode_str, encode);
    Py_INCREF(closed);
    Py_XSETREF(closed_error, closed);
    Py_INCREF(limit);
    Py_XSETREF(limit_error, limit);
    Py_RETURN_NONE;
}

static PyMethodDef fast_functions[] = {
    {"init", fast_init, METH_VARARGS,
     "init(addresses, BLOCK, Ref, error, encode, ClosedError, limit_error): the library's functions by address "
     "and the module's objects."},
    {NULL, NULL, 0, NULL},
};

/* The size of -1 says that the module keeps its state in C globals, as it does with the pointers
   and objects set by init. */
static struct PyModuleDef fast_module = {
    PyModuleDef_HEAD_INIT, "boxkit._fast", "The boxkit module's calls in C.", -1, fast_functions,
    NULL, NULL, NULL, NULL,
};

PyMODINIT_FUNC PyInit__fast(void) {
    /* The date macros used in fill and python_of go through PyDateTimeAPI, which stays NULL until
       this import. */
    PyDateTime_IMPORT;
    if (PyDateTimeAPI == NULL) return NULL;
    str_value = PyUnicode_InternFromString("value");
    str_st = PyUnicode_InternFromString("_st");
    if (str_value == NULL || str_st == NULL) return NULL;
    if (PyType_Ready(&StateType) < 0 || PyType_Ready(&MethodType) < 0) return NULL;
    PyObject* m = PyModule_Create(&fast_module);
    if (m == NULL) return NULL;
    /* PyModule_AddObject takes over a reference when it succeeds; the types are static, and this
       gives the module references of its own to hold. */
    Py_INCREF(&StateType);
    Py_INCREF(&MethodType);
    if (PyModule_AddObject(m, "State", (PyObject*)&StateType) < 0 ||
        PyModule_AddObject(m, "Method", (PyObject*)&MethodType) < 0) {
        Py_DECREF(m);
        return NULL;
    }
    return m;
}
