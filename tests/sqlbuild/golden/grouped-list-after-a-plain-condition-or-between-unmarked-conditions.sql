SELECT 
  a.x
FROM 
  t a
WHERE 
  a.x = 1 AND 
   ( a.A = 1 OR 
  a.B < 2 ) 