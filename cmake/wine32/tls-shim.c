/* Loaded into every 32-bit wine process that runs under qemu-i386 (through
 * the qemu option -E LD_PRELOAD=...): gives each thread a %gs descriptor of
 * its own.
 *
 * qemu-i386 keeps one descriptor table for all threads of a process, so the
 * thread-pointer entry that glibc installs with set_thread_area holds the
 * base of the thread created last; any thread that reloads %gs (wine does,
 * on every signal) then reads another thread's TLS. Here each thread gets
 * an LDT entry (from the top of the table, far from the ones wine
 * allocates) with its own base, and %gs points there. glibc's pthread_create
 * reads the GDT entry number from %gs, so while it runs %gs is the GDT
 * selector again, holding the creating thread's base; the new thread moves
 * to an LDT entry of its own before its start routine runs. Wine's %fs
 * must not be a GDT entry either: see init().
 *
 * Built by cmake/wine32-run with gcc -m32; it has nothing to do on a real
 * 32-bit kernel and is never loaded there. */
#define _GNU_SOURCE
#include <asm/ldt.h>
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/syscall.h>

#define FIRST_SLOT 4096   /* wine allocates its LDT entries from the bottom */
#define LAST_SLOT 8191

typedef long (*syscall_fn)(long, ...);
typedef int (*create_fn)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

static syscall_fn real_syscall;
static create_fn real_create;
static unsigned short gdt_selector;  /* glibc's, from set_thread_area */
static int active;
static atomic_uchar slot_used[LAST_SLOT + 1];
static pthread_mutex_t create_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_key_t slot_key;

static unsigned short get_gs(void) {
  unsigned short sel;
  __asm__ volatile("movw %%gs, %w0" : "=q"(sel));
  return sel;
}

static void set_gs(unsigned short sel) { __asm__ volatile("movw %w0, %%gs" : : "q"(sel)); }

/* The thread's TCB: glibc keeps a pointer to it at %gs:0. */
static uint32_t thread_base(void) {
  uint32_t base;
  __asm__ volatile("movl %%gs:0, %0" : "=r"(base));
  return base;
}

static struct user_desc data_descriptor(unsigned entry, uint32_t base) {
  struct user_desc d = {0};
  d.entry_number = entry;
  d.base_addr = base;
  d.limit = 0xfffff;
  d.seg_32bit = 1;
  d.limit_in_pages = 1;
  d.useable = 1;
  return d;
}

static int alloc_slot(void) {
  for (int slot = LAST_SLOT; slot >= FIRST_SLOT; --slot) {
    unsigned char expected = 0;
    if (atomic_compare_exchange_strong(&slot_used[slot], &expected, 1)) return slot;
  }
  return -1;
}

static void free_slot(void *value) {
  atomic_store(&slot_used[(intptr_t)value - 1], 0);
}

/* Moves the calling thread's %gs to an LDT entry of its own, same base. */
static void move_to_own_slot(void) {
  int slot = alloc_slot();
  if (slot < 0) return;  /* table full: the thread keeps the shared entry */
  struct user_desc d = data_descriptor((unsigned)slot, thread_base());
  if (real_syscall(SYS_modify_ldt, 1, &d, sizeof d) != 0) {
    free_slot((void *)(intptr_t)(slot + 1));
    return;
  }
  set_gs((unsigned short)((slot << 3) | 7));  /* LDT, privilege 3 */
  pthread_setspecific(slot_key, (void *)(intptr_t)(slot + 1));
}

__attribute__((constructor)) static void init(void) {
  real_syscall = (syscall_fn)dlsym(RTLD_NEXT, "syscall");
  real_create = (create_fn)dlsym(RTLD_NEXT, "pthread_create");
  /* Host programs that wine starts must not be offered a 32-bit library;
   * cmake/wine32-run passes it to each new wine process again. */
  unsetenv("LD_PRELOAD");
  gdt_selector = get_gs();
  if (!real_syscall || !real_create || (gdt_selector & 4) || pthread_key_create(&slot_key, free_slot))
    return;
  active = 1;
  move_to_own_slot();
  /* Wine gives %fs the GDT entry that its preloader put there, or else
   * asks set_thread_area for a new one (shared as well, and with a system
   * call of its own, out of reach here). With %fs cleared and the free
   * entries taken, it falls back to an LDT entry per thread. */
  __asm__ volatile("movw %w0, %%fs" : : "q"((unsigned short)0));
  for (int i = 0; i < 8; ++i) {
    struct user_desc d = data_descriptor((unsigned)-1, 0);
    if (real_syscall(SYS_set_thread_area, &d) != 0) break;
  }
}

struct start {
  void *(*routine)(void *);
  void *arg;
  atomic_int moved;
};

static void *start_thread(void *p) {
  struct start *start = p;
  void *(*routine)(void *) = start->routine;
  void *arg = start->arg;
  move_to_own_slot();
  atomic_store(&start->moved, 1);  /* the creator's stack: not touched after this */
  return routine(arg);
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*routine)(void *),
                   void *arg) {
  if (!active) return real_create(thread, attr, routine, arg);
  struct start start = {routine, arg, 0};
  pthread_mutex_lock(&create_lock);
  /* The shared GDT entry gets this thread's base, then %gs that selector:
   * glibc takes the entry number for the new thread from it. */
  unsigned short own = get_gs();
  struct user_desc d = data_descriptor(gdt_selector >> 3, thread_base());
  real_syscall(SYS_set_thread_area, &d);
  set_gs(gdt_selector);
  int result = real_create(thread, attr, start_thread, &start);
  set_gs(own);
  /* Until the new thread has left the shared entry, no other may take it. */
  if (result == 0)
    while (!atomic_load(&start.moved)) sched_yield();
  pthread_mutex_unlock(&create_lock);
  return result;
}
