! Expected recorder files of a small synthetic recording, written line by
! line with the edit descriptors of the file layouts (gfortran's own
! formatting), each line ending in CR LF. The test of the file writers
! gives them the same recording and compares byte for byte.
!
! The recording: 2 analog and 2 digital channels, 5 samples at 50 us.
!   stn4.hdr, stn4.cfg, stn4.dat  COMTRADE 1999, filter note, 2 extra lines
!   stn5.cfg                      COMTRADE 1991
!   stn6.pbk                      playback file, device 20
!   stn7.pbk                      playback file, device 12
!
! Build and run: tests/reference/comtrade_golden.sh
program comtrade_golden
  implicit none
  integer, parameter :: n = 5, na = 2, nd = 2, step = 50, freq = 60, recno = 4
  integer, parameter :: cmin = 0, cmax = 4096
  character(len=1) :: cr
  double precision :: ana(na, n), dig(nd, n), x(na, n), xd(nd, n)
  double precision :: hi(na), lo(na), dhi(nd), dlo(nd), a(na), b(na), scale(na)
  double precision :: ratio(na) = (/ 1.0d0, 2.5d0 /)
  integer :: normal(nd) = (/ 0, 1 /)
  character(len=3) :: names(na) = (/ 'V2a', 'I2a' /)
  character(len=2) :: units(na) = (/ 'kV', 'kA' /)
  character(len=1) :: phases(na) = (/ 'A', 'B' /)
  character(len=8) :: kinds(na) = (/ 'Voltage ', 'Current ' /)
  character(len=2) :: dnames(nd) = (/ 'D1', 'D2' /)
  character(len=4) :: ddesc(nd) = (/ 'Trip', 'Flat' /)
  character(len=60) :: extra(2)
  character(len=12) :: buf
  integer :: i, j, k, u, st(nd), word

  cr = char(13)
  extra(1) = 'Extra_Line_1'
  extra(2) = 'Extra_Line_2'
  ana(1, :) = (/ 2048.0d0, -2048.0d0, 0.0d0, 1000.5d0, -1000.5d0 /)
  ana(2, :) = (/ 0.5d0, -0.25d0, 0.1d0, 0.2d0, 0.0d0 /)
  dig(1, :) = (/ 0.0d0, 0.0d0, 1.0d0, 1.0d0, 1.0d0 /)
  dig(2, :) = 0.0d0

  ! The values every file is made of: the samples as the scratch file
  ! holds them (E12.6 and E8.2), read back.
  do k = 1, n
    do i = 1, na
      write (buf, '(E12.6)') ana(i, k)
      read (buf, *) x(i, k)
    end do
    do j = 1, nd
      write (buf, '(E8.2)') dig(j, k)
      read (buf, *) xd(j, k)
    end do
  end do
  do i = 1, na
    hi(i) = maxval(x(i, :))
    lo(i) = minval(x(i, :))
    a(i) = (hi(i) - lo(i)) / dble(cmax - cmin)
    b(i) = hi(i) - cmax * a(i)
    scale(i) = 32767.0d0 / max(abs(hi(i)), abs(lo(i)))
  end do
  do j = 1, nd
    dhi(j) = maxval(xd(j, :))
    dlo(j) = minval(xd(j, :))
  end do

  u = 20
  open (u, file='stn4.hdr', status='replace')
  write (u, '(2A)') 'MIRVO/KAVEL Simulation', cr
  write (u, '(A)') cr
  write (u, '(A,I2,A,I2,A,I4,A)') 'Date of simulation (Month/Day/Year): ', 3, '/', 7, '/', 2024, cr
  write (u, '(A,I2,A,I2,A,I2,A)') 'Time of simulation (Hour:Min:Sec)  : ', 9, ':', 5, ':', 2, cr
  write (u, '(A,F4.1,2A)') 'Length of the simulation data      : ', 0.3d0 - 0.1d0, ' Second', cr
  write (u, '(A)') cr
  write (u, '(2A)') 'Data recorded after filtering through a 3rd order', cr
  write (u, '(2A)') 'Butterworth low-pass filer with the cut-off ', cr
  write (u, '(A,F7.0,2A)') 'frequency of ', 1000.0d0, ' Hz.', cr
  write (u, '(A)') cr
  write (u, '(A60,A)') extra(1), cr
  write (u, '(A60,A)') extra(2), cr
  close (u)

  open (u, file='stn4.cfg', status='replace')
  write (u, '(2A,I2,2A)') 'KAVEL_Simulation', ',', recno, ',1999', cr
  write (u, '(I2,A,I2,A,I2,2A)') na + nd, ',', na, 'A,', nd, 'D', cr
  do i = 1, na
    write (u, '(I2,12A,G12.6,A,G12.6,A,F4.1,A,I6,A,I6,A,F13.6,2A)') i, ',', ' ', names(i), ': ', 'A' // achar(48 + i), &
      ',', phases(i), ',', 'Bus1', ',', units(i), ',', a(i), ',', b(i), ',', 0.0d0, ',', cmin, ',', cmax, ',', ratio(i), &
      ',1,S', cr
  end do
  do j = 1, nd
    write (u, '(I2,7A,I2,A)') j, ',', ' ', dnames(j), ': ', ddesc(j), ',', ',,', normal(j), cr
  end do
  call tail_1999(u)
  close (u)

  open (u, file='stn4.dat', status='replace')
  do k = 1, n
    do j = 1, nd
      st(j) = state(j, k)
    end do
    write (u, '(I10,A,I10,2(A,I6),2(A,I1),A)') k, ',', (k - 1) * step, (',', nint((x(i, k) - b(i)) / a(i)), i = 1, na), &
      (',', st(j), j = 1, nd), cr
  end do
  close (u)

  open (u, file='stn5.cfg', status='replace')
  write (u, '(2A,I2,A)') 'KAVEL_Simulation', ',', recno, cr
  write (u, '(I2,A,I2,A,I2,2A)') na + nd, ',', na, 'A,', nd, 'D', cr
  do i = 1, na
    write (u, '(I2,12A,G12.6,A,G12.6,A,F4.1,A,I6,A,I6,A)') i, ',', ' ', names(i), ': ', 'A' // achar(48 + i), &
      ',', phases(i), ',', 'Bus1', ',', units(i), ',', a(i), ',', b(i), ',', 0.0d0, ',', cmin, ',', cmax, cr
  end do
  do j = 1, nd
    write (u, '(I2,6A,I2,A)') j, ',', ' ', dnames(j), ': ', ddesc(j), ',', normal(j), cr
  end do
  write (u, '(I2,A)') freq, cr
  write (u, '(2A)') '1', cr
  write (u, '(I5,A,I9,A)') nint(1.0d0 / (step * 1.0d-6)), ', ', n, cr
  do k = 1, 2
    write (u, '(I2.2,A,I2.2,A,I2.2,A,I2.2,A,I2.2,A,I2.2,A,6X,A)') 3, '/', 7, '/', 24, ',', 9, ':', 5, ':', 2, &
      '.000000', cr
  end do
  write (u, '(2A)') 'ASCII', cr
  close (u)

  open (u, file='stn6.pbk', status='replace')
  write (u, '(2A)') 'PBKDATAFILE3', cr
  write (u, '(I2,A,I2,A,I10,A,I5,A,I3,A)') na, ' ', nd, ' ', n, ' ', step, ' ', freq, cr
  call pbk_channels(u)
  do k = 1, n
    word = 0
    do j = 1, nd
      word = word + state(j, k) * 2**(j - 1)
    end do
    write (u, '(2(I6,A),I6,A)') (nint(scale(i) * x(i, k)), ' ', i = 1, na), word, cr
  end do
  write (u, '(2A)') '<End_of_File>', cr
  close (u)

  open (u, file='stn7.pbk', status='replace')
  write (u, '(2A)') 'PBKDATAFILE', cr
  write (u, '(I3,A,I12,A,I5,A,I5,A)') na, ' ', n, ' ', step, ' ', freq, cr
  call pbk_channels(u)
  do k = 1, n
    write (u, '(2(I6,A),A)') (nint(scale(i) * x(i, k)), ' ', i = 1, na), cr
  end do
  write (u, '(2A)') '<End_of_File>', cr
  close (u)

contains

  integer function state(j, k)
    integer, intent(in) :: j, k
    double precision :: range
    range = dhi(j) - dlo(j)
    if (nint(100.0d0 * range) == 0) then
      state = normal(j)
    else if ((xd(j, k) - dlo(j)) / range <= 0.3d0) then
      state = 0
    else
      state = 1
    end if
  end function state

  subroutine tail_1999(u)
    integer, intent(in) :: u
    integer :: t
    write (u, '(I2,A)') freq, cr
    write (u, '(2A)') '1', cr
    write (u, '(I5,A,I9,A)') nint(1.0d0 / (step * 1.0d-6)), ', ', n, cr
    do t = 1, 2
      write (u, '(I2.2,A,I2.2,A,I2.2,I2.2,A,I2.2,A,I2.2,A,I2.2,A,4X,A)') 7, '/', 3, '/', 20, 24, ',', 9, ':', 5, ':', 2, &
        '.000000', cr
    end do
    write (u, '(2A)') 'ASCII', cr
    write (u, '(2A)') '1', cr
  end subroutine tail_1999

  subroutine pbk_channels(u)
    integer, intent(in) :: u
    integer :: c
    do c = 1, na
      write (u, '(I3,3A,A8,A,G12.6,A,I3,A,G12.6,A)') c, ' ', names(c), ' ', kinds(c), ' ', scale(c), ' ', 1, ' ', &
        ratio(c), cr
    end do
    do c = 1, nd
      write (u, '(I3,5A)') c, ' ', dnames(c), ' ', 'Logic   1', cr
    end do
  end subroutine pbk_channels

end program comtrade_golden
