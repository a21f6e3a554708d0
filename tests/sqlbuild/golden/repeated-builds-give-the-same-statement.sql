SELECT 
  a.x
FROM 
  t a
WHERE 
  a.d = "Jan 31, 1999" AND 
  a.s < {ts '2001-02-030'} AND 
   ( a.s < {ts '2001-02-030'} ) 