! Reference for the list-directed reader: runs every case of a case file
! through gfortran's own list-directed READ and prints what each item holds
! afterwards, the status and the next record of the file.
!
! Case file: lines "@ E|I signature n" followed by n input lines; "#" lines
! between cases are comments. E reads the n lines from a file (then reads
! the next record as text to show where the read left the file); I reads
! the single line as an internal record.
!
! Output, one line per case:
!   case-number signature status values... | next=record
! status is OK, END or ERR; integers I0, reals ES25.16E3 (17 significant
! digits, enough to round-trip), logicals T/F, complex (re;im), texts in
! brackets with their full length. Values after ERR are not printed.
program list_read_reference
  implicit none
  integer, parameter :: dp = kind(1.0d0)
  character(len=4096) :: path, line, hdr
  character(len=4096) :: lines(20)
  integer :: lens(20)
  integer :: u, s, ios, n, k, ncase, sz
  character(len=1) :: mode
  character(len=16) :: sig

  integer :: iv(8)
  real(dp) :: rv(8)
  logical :: lv(8)
  complex(dp) :: cv(8)
  character(len=8) :: tv(8)
  character(len=3) :: sv(8)
  character(len=200) :: outl, nextrec
  integer :: stat

  call get_command_argument(1, path)
  open (newunit=u, file=trim(path), status='old', action='read')
  ncase = 0
  do
    read (u, '(A)', iostat=ios) hdr
    if (ios /= 0) exit
    if (hdr(1:1) /= '@') cycle
    read (hdr(2:), *) mode, sig, n
    do k = 1, n
      lines(k) = ' '
      read (u, '(A)', advance='no', size=sz, iostat=ios) lines(k)
      lens(k) = sz
    end do
    ncase = ncase + 1

    iv = -77
    rv = -7.5_dp
    lv = .true.
    cv = cmplx(-7.5_dp, -7.5_dp, dp)
    tv = 'init'
    sv = 'ini'

    nextrec = '<none>'
    if (mode == 'E') then
      open (newunit=s, status='scratch', form='formatted', action='readwrite')
      do k = 1, n
        write (s, '(A)') lines(k)(1:lens(k))
      end do
      rewind (s)
      call do_read(.true., s, ' ', trim(sig), ios)
      if (ios == 0) then
        read (s, '(A)', iostat=stat) nextrec
        if (stat /= 0) nextrec = '<EOF>'
      end if
      close (s)
    else
      call do_read(.false., 0, lines(1)(1:lens(1)), trim(sig), ios)
    end if

    write (outl, '(I0)') ncase
    line = trim(outl)//' '//trim(sig)
    if (ios == 0) then
      line = trim(line)//' OK'
    else if (ios < 0) then
      line = trim(line)//' END'
    else
      line = trim(line)//' ERR'
    end if
    if (ios == 0) call put_values(trim(sig), line)
    if (mode == 'E' .and. ios == 0) line = trim(line)//' | next='//trim(nextrec)
    write (*, '(A)') trim(line)
  end do
  close (u)

contains

  subroutine do_read(ext, unit, rec, sg, st)
    logical, intent(in) :: ext
    integer, intent(in) :: unit
    character(len=*), intent(in) :: rec, sg
    integer, intent(out) :: st
    select case (sg)
    case ('none')
      if (ext) then
        read (unit, *, iostat=st)
      else
        read (rec, *, iostat=st)
      end if
    case ('i1')
      if (ext) then
        read (unit, *, iostat=st) iv(1)
      else
        read (rec, *, iostat=st) iv(1)
      end if
    case ('i3')
      if (ext) then
        read (unit, *, iostat=st) iv(1), iv(2), iv(3)
      else
        read (rec, *, iostat=st) iv(1), iv(2), iv(3)
      end if
    case ('ia5')
      if (ext) then
        read (unit, *, iostat=st) iv(1:5)
      else
        read (rec, *, iostat=st) iv(1:5)
      end if
    case ('r3')
      if (ext) then
        read (unit, *, iostat=st) rv(1), rv(2), rv(3)
      else
        read (rec, *, iostat=st) rv(1), rv(2), rv(3)
      end if
    case ('ra4')
      if (ext) then
        read (unit, *, iostat=st) rv(1:4)
      else
        read (rec, *, iostat=st) rv(1:4)
      end if
    case ('l3')
      if (ext) then
        read (unit, *, iostat=st) lv(1), lv(2), lv(3)
      else
        read (rec, *, iostat=st) lv(1), lv(2), lv(3)
      end if
    case ('c2')
      if (ext) then
        read (unit, *, iostat=st) cv(1), cv(2)
      else
        read (rec, *, iostat=st) cv(1), cv(2)
      end if
    case ('t2')
      if (ext) then
        read (unit, *, iostat=st) tv(1), tv(2)
      else
        read (rec, *, iostat=st) tv(1), tv(2)
      end if
    case ('s2')
      if (ext) then
        read (unit, *, iostat=st) sv(1), sv(2)
      else
        read (rec, *, iostat=st) sv(1), sv(2)
      end if
    case ('irt')
      if (ext) then
        read (unit, *, iostat=st) iv(1), rv(1), tv(1)
      else
        read (rec, *, iostat=st) iv(1), rv(1), tv(1)
      end if
    case ('ti')
      if (ext) then
        read (unit, *, iostat=st) tv(1), iv(1)
      else
        read (rec, *, iostat=st) tv(1), iv(1)
      end if
    case ('ri')
      if (ext) then
        read (unit, *, iostat=st) rv(1), iv(1)
      else
        read (rec, *, iostat=st) rv(1), iv(1)
      end if
    case ('br')
      if (ext) then
        read (unit, *, iostat=st) iv(1), iv(2), tv(1), rv(1), tv(2), rv(2), tv(3), rv(3)
      else
        read (rec, *, iostat=st) iv(1), iv(2), tv(1), rv(1), tv(2), rv(2), tv(3), rv(3)
      end if
    case default
      write (*, '(A)') 'unknown signature '//sg
      stop 1
    end select
  end subroutine do_read

  subroutine put_values(sg, ln)
    character(len=*), intent(in) :: sg
    character(len=*), intent(inout) :: ln
    select case (sg)
    case ('none')
    case ('i1')
      call put_i(ln, iv(1:1))
    case ('i3')
      call put_i(ln, iv(1:3))
    case ('ia5')
      call put_i(ln, iv(1:5))
    case ('r3')
      call put_r(ln, rv(1:3))
    case ('ra4')
      call put_r(ln, rv(1:4))
    case ('l3')
      call put_l(ln, lv(1:3))
    case ('c2')
      call put_c(ln, cv(1:2))
    case ('t2')
      call put_t(ln, tv(1:2))
    case ('s2')
      call put_t(ln, sv(1:2))
    case ('irt')
      call put_i(ln, iv(1:1))
      call put_r(ln, rv(1:1))
      call put_t(ln, tv(1:1))
    case ('ti')
      call put_t(ln, tv(1:1))
      call put_i(ln, iv(1:1))
    case ('ri')
      call put_r(ln, rv(1:1))
      call put_i(ln, iv(1:1))
    case ('br')
      call put_i(ln, iv(1:2))
      call put_t(ln, tv(1:1))
      call put_r(ln, rv(1:1))
      call put_t(ln, tv(2:2))
      call put_r(ln, rv(2:2))
      call put_t(ln, tv(3:3))
      call put_r(ln, rv(3:3))
    end select
  end subroutine put_values

  subroutine put_i(ln, a)
    character(len=*), intent(inout) :: ln
    integer, intent(in) :: a(:)
    character(len=32) :: w
    integer :: j
    do j = 1, size(a)
      write (w, '(I0)') a(j)
      ln = trim(ln)//' '//trim(w)
    end do
  end subroutine put_i

  subroutine put_r(ln, a)
    character(len=*), intent(inout) :: ln
    real(dp), intent(in) :: a(:)
    character(len=40) :: w
    integer :: j
    do j = 1, size(a)
      write (w, '(ES25.16E3)') a(j)
      ln = trim(ln)//' '//trim(adjustl(w))
    end do
  end subroutine put_r

  subroutine put_l(ln, a)
    character(len=*), intent(inout) :: ln
    logical, intent(in) :: a(:)
    integer :: j
    do j = 1, size(a)
      if (a(j)) then
        ln = trim(ln)//' T'
      else
        ln = trim(ln)//' F'
      end if
    end do
  end subroutine put_l

  subroutine put_c(ln, a)
    character(len=*), intent(inout) :: ln
    complex(dp), intent(in) :: a(:)
    character(len=40) :: w1, w2
    integer :: j
    do j = 1, size(a)
      write (w1, '(ES25.16E3)') real(a(j), dp)
      write (w2, '(ES25.16E3)') aimag(a(j))
      ln = trim(ln)//' ('//trim(adjustl(w1))//';'//trim(adjustl(w2))//')'
    end do
  end subroutine put_c

  subroutine put_t(ln, a)
    character(len=*), intent(inout) :: ln
    character(len=*), intent(in) :: a(:)
    integer :: j
    do j = 1, size(a)
      ln = trim(ln)//' ['//a(j)//']'
    end do
  end subroutine put_t

end program list_read_reference
